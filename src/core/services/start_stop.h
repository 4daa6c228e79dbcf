/*
 * Entry points that take the shared Context and report success as a bool.
 */
#pragma once
#include <string>

#include "core/context.h"

namespace runner {

bool RestartService(Context& ctx, const std::string& serviceName, bool again);
bool StartServers(Context& ctx);
bool StopServers(Context& ctx);

}  // namespace runner
