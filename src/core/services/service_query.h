#pragma once
#include <string>

#include "core/context.h"

namespace runner {

inline constexpr const char* kStatusRunning = "running";
inline constexpr const char* kStatusStopped = "stopped";
inline constexpr const char* kStatusFailed = "failed";
inline constexpr const char* kStatusUnknown = "unknown";

// "running", "stopped", "failed" (1060) or "unknown"; pending states are polled every 100 ms, for at
// most 60 seconds. Stores the status in ApacheConfig or MysqlConfig.
std::string GetServiceStatus(Context& ctx, const std::string& serviceName);

// False only when the registered executable is not this runtime's.
bool checkSevicePath(Context& ctx, const std::string& serviceName);

// When the last status query was refused by the service manager (access denied), writes one line
// naming the service and what was refused, and forgets it; returns whether it wrote one.
bool ReportServiceRefusal(Context& ctx);

// The view-services command: the services console on Windows; on POSIX the stand-in's listing of all
// services, shown in the message panel.
void ViewServices(Context& ctx);

}  // namespace runner
