#pragma once
// Why a service did not start, and what the user can do about it.
#include <string>
#include <vector>

#include "core/context.h"

namespace runner {

// The lines that explain a failed start of serviceName on port, most telling first: the program that
// holds the port (with the hint to change the port or turn on the automatic change); otherwise, for
// Apache, its configuration test when that fails; otherwise the last lines of the service's error log.
std::vector<std::string> StartFailureCause(Context& ctx, const std::string& serviceName, int port);

// The error log a server of the runtime writes (the path its configuration template names).
std::string ErrorLogFile(const Context& ctx, const std::string& serviceName);

}  // namespace runner
