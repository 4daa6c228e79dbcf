#pragma once
#include <string>

#include "core/base/context.h"

namespace runner {

// Installs the service and sets its restart on failure (SetRestartOnFailure); true when installed.
bool InstallService(Context& ctx, const std::string& serviceName);
// A server that crashes is started again by the service manager ("sc failure"); setting it again is
// harmless. A service manager that refuses leaves the service as it is, which the user reads in one
// line with the tool's last words.
void SetRestartOnFailure(Context& ctx, const std::string& serviceName);
bool StopService(Context& ctx, const std::string& serviceName);
bool UninstallService(Context& ctx, const std::string& serviceName);
// Every server's service in the table's order, each tried twice; the last one's removal decides.
bool UninstallServices(Context& ctx);

}  // namespace runner
