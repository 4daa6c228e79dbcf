#pragma once
// What the Windows file calls of platform/files.h offer beyond that interface: ending the process's
// writing when a console interrupt (Ctrl+C, Ctrl+Break, the console closed) is about to end it.

namespace runner::files {

// Waits for a file call under way to finish, removes every temporary file this process has begun
// (CreateNew) and not yet put in place (Replace) or removed, and holds every later file call until the
// process ends, so that an interrupted process leaves no half-written file behind. Called from the
// console's handler thread just before the process ends.
void AbandonTemporaries();

}  // namespace runner::files
