#pragma once
// The user's settings file (config.user.json) and where the panel lives.
#include <ctime>
#include <utility>
#include <vector>

#include "core/base/context.h"
#include "core/config/servers.h"

namespace runner {

// Where the panel lives (OsEnvironment) from ctx.exePath; throws RunnerError for a path without a folder.
void FillOsEnvironment(Context& ctx);

// Fills OsEnvironment from ctx.exePath, creates the config.ini reader, sets DebugMode (throws
// RunnerError for a value that is not a whole number) and loads UserConfiguration (throws for a file
// that is not JSON or not an object). True when the file recorded an earlier save.
bool LoadConfig(Context& ctx);

// What becomes of the settings store after a save: it stays open for later saves, or it is released,
// which only the close does (no save may follow).
enum class AfterSave { KeepOpen, Release };

// Writes the current time and the settings this process changed, merged over the file as it is now
// (what other processes saved meanwhile stays), under the runtime lock. Leaves the file untouched
// when LoadConfig did not complete or the store was already released. True when the file was written.
bool SaveConfig(Context& ctx, AfterSave after);

// Writes the saved port of each server given into the settings file of a runtime that is not opened
// (a layout gives a new runtime its ports this way): those members change, every other member stays as
// the file holds it, and a missing file is made with them alone. Needs OsEnvironment only
// (FillOsEnvironment) and takes the runtime lock. Throws RunnerError for a file that is not a JSON
// object or that cannot be written; the file is then left as it was.
void WriteSavedPorts(Context& ctx, const std::vector<std::pair<ServerRole, int>>& ports);

// Whether this process changed a setting since the file was last read or written (the time of the
// run aside).
bool SettingsChangedHere(const Context& ctx);

// Re-reads the settings file; every setting this process has not changed takes the file's value, the
// ones it changed keep its own. Called under RuntimeLock before files are made from the settings.
// Does nothing before LoadConfig completed.
void RefreshConfig(Context& ctx);

// The runtime's lock (runner/runtime.lock) held for one read-modify-write of the files that every
// process of the runtime shares: the settings file, the access files and the password file. Guards
// of one context nest and share the one lock. Never held across a service start.
class RuntimeLock {
 public:
  explicit RuntimeLock(Context& ctx);
  ~RuntimeLock();
  RuntimeLock(const RuntimeLock&) = delete;
  RuntimeLock& operator=(const RuntimeLock&) = delete;

 private:
  Context& ctx_;
};

// Days since 30 December 1899, the time of day as the fraction.
double ToDelphiDateTime(const std::tm& local);

}  // namespace runner
