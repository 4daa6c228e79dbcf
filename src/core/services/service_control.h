/*
 * Installs, stops and removes services by name; a missing service counts as already stopped and
 * already removed.
 */
#pragma once
#include <string>

#include "core/base/context.h"

namespace runner {

bool InstallService(Context& ctx, const std::string& serviceName);
bool StopService(Context& ctx, const std::string& serviceName);
bool UninstallService(Context& ctx, const std::string& serviceName);
bool UninstallServices(Context& ctx);

}  // namespace runner
