#pragma once
// What the Windows file calls of platform/files.h offer beyond that interface: ending the process's
// writing when a console interrupt (Ctrl+C, Ctrl+Break, the console closed) is about to end it, and
// the system calls of a replace, which a test can stand in for.
#include <string>

#include "platform/files.h"

namespace runner::files {

// Waits for a file call under way to finish, removes every temporary file this process has begun
// (CreateNew) and not yet put in place (Replace) or removed, and holds every later file call until the
// process ends, so that an interrupted process leaves no half-written file behind. Called from the
// console's handler thread just before the process ends.
void AbandonTemporaries();

// The system calls Replace makes (paths in UTF-16); move gives the system's error number through err
// when it fails.
struct ReplaceCalls {
  bool (*isFile)(const wchar_t* path);
  bool (*copyAccess)(const wchar_t* from, const wchar_t* to);                // the access list, from -> to
  bool (*move)(const wchar_t* from, const wchar_t* to, unsigned long& err);  // MoveFileExW, write-through
  void (*pause)(unsigned long ms);
};

// Replace with the given calls: the new file takes the replaced file's own access list, then takes its
// place in one write-through move.
FileStatus ReplaceWith(const ReplaceCalls& calls, const std::string& from, const std::string& to);

}  // namespace runner::files
