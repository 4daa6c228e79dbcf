#pragma once
#include <string>

#include "core/base/context.h"

namespace runner {

bool RestartService(Context& ctx, const std::string& serviceName, bool again);
bool StartServers(Context& ctx);
bool StopServers(Context& ctx);
// The running message with the product's address (after a good start, and at start-up when the
// services already run).
void ReportRunning(Context& ctx);

}  // namespace runner
