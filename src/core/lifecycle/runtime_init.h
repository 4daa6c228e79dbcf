#pragma once
#include <string>
#include <vector>

#include "core/base/context.h"

namespace runner {

struct CommandResult;

std::string ReadFirstLine(const std::string& path);  // throws RunnerError when unreadable
// One server's version ("php", "apache" or "mysql") from the answer to its version command
// (VersionCommand): the first line printed, unchanged, reported under the name. Throws RunnerError
// naming the command when it printed nothing.
std::string GetServerVersion(Context& ctx, const std::string& name, const std::string& command,
                             const CommandResult& answer);

// Asks PHP, Apache and MySQL for their versions at the same time, then takes each with
// GetServerVersion, in this order, and keeps them in the records.
void FillServerVersions(Context& ctx);

// The extensions the runtime's PHP loads, as "php -m" names them, in its order, each once (the
// Zend extensions, such as "Zend OPcache", included). Empty with the reason in error when PHP could
// not tell.
struct PhpExtensionList {
  std::vector<std::string> names;
  std::string error;
};
PhpExtensionList GetPhpExtensions(Context& ctx);

// Opening a runtime, the part every start-up shares: fills the records (paths, product identity),
// asks both services' states and reads the products' VERSION files. Reads and checks only: nothing of
// the runtime is written. A missing VERSION file throws before anything is written.
void OpenRuntimeLayout(Context& ctx);

// The panel's start-up (InitRuntimeLayout): opens the runtime, then makes the files on disk match
// the settings: removes what interrupted writes left, regenerates the server files, completes the
// access account (saving the settings when it made a password) and applies the access protection;
// reports the versions and the location in between, in the panel's order.
void InitRuntimeLayout(Context& ctx);

// The same start-up for a command that only looks (status, versions, logs, the saved ports and
// access settings): opens the runtime and reports as InitRuntimeLayout does, and writes nothing. What
// the next start-up would settle (access files that differ from the settings, a database password
// change left unfinished) is said in one line each. An access account that was never completed
// shows as the one the next start-up would take.
void OpenRuntimeReadOnly(Context& ctx);

}  // namespace runner
