#pragma once
#include <string>

#include "core/base/context.h"

namespace runner {

bool InstallService(Context& ctx, const std::string& serviceName);
bool StopService(Context& ctx, const std::string& serviceName);
bool UninstallService(Context& ctx, const std::string& serviceName);
// Every server's service in the table's order, each tried twice; the last one's removal decides.
bool UninstallServices(Context& ctx);

}  // namespace runner
