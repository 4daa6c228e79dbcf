#pragma once
// Why a service did not start, and what the user can do about it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/context.h"

namespace runner {

// What the cause of a failed start was found in.
enum class StartFailureKind { PortHeld, ConfigTest, ErrorLog, NoAnswer };

struct StartFailure {
  StartFailureKind kind = StartFailureKind::ErrorLog;
  std::vector<std::string> lines;  // for the message panel, most telling first
  // Whether a cause was found that another start on the same port meets again: a busy port, a failed
  // configuration test, error lines in the log. A start that left no reason may have met something
  // passing (a port still being released).
  bool known = true;
};

// The lines that explain a failed start of serviceName on port: the program that holds the port (with
// what to do about it); otherwise, for Apache, its configuration test when that fails; otherwise the
// error lines the service wrote to its error log from logFrom on (the log's size before the start),
// or, when it wrote none, its last lines.
StartFailure StartFailureCause(Context& ctx, const std::string& serviceName, int port,
                               std::uintmax_t logFrom = 0);

// A service that runs but whose server did not answer at port within the seconds waited: not
// started, though it may still be starting. Names its log and the lines it wrote there from logFrom on.
StartFailure NoAnswerCause(const Context& ctx, const std::string& serviceName, int port, int seconds,
                           std::uintmax_t logFrom);

// Whether a second start could turn out otherwise: it differs from the first only by moving the port,
// which the automatic change must allow, and a broken configuration stays broken on another port;
// without a known cause it may simply succeed. A server that is still starting is only held up by
// another start.
bool SecondStartCanHelp(const Context& ctx, const StartFailure& failure);

// The error log a server of the runtime writes (the path its configuration template names).
std::string ErrorLogFile(const Context& ctx, const std::string& serviceName);

// The size of a file now; 0 when it is not there.
std::uintmax_t FileSizeNow(const std::string& path);

}  // namespace runner
