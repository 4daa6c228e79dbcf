#pragma once
#include <functional>
#include <string>

#include "core/base/context.h"
#include "core/config/servers.h"

namespace runner {

// "running", "stopped", "failed" (1060) or "unknown"; pending states are polled every 100 ms, for at
// most 60 seconds. Stores the status in the record of the service's server (ServerOfService).
std::string GetServiceStatus(Context& ctx, const std::string& serviceName);

// Whether a service's status, read while waiting for an action's outcome, is that outcome (or rules it
// out); leftMs is the time left before the wait's bound, for a check that itself waits.
using OutcomeKnown = std::function<bool(const std::string& status, int leftMs)>;

// A wait for what an action did to a service: the status is asked every 50 ms until known() says the
// outcome is known, at most boundMs; a pending status is never the outcome. At the bound the status
// decides as it is then, as GetServiceStatus gives it (a pending service is polled on). Stored and
// logged once, as GetServiceStatus does.
std::string AwaitServiceStatus(Context& ctx, const std::string& serviceName, int boundMs,
                               const OutcomeKnown& known);

// Every server's service state asked at once, each stored as GetServiceStatus stores it; a service in a
// transition keeps the state it had (it is asked again later), and nothing waits. For a look between
// actions: a refusal is not kept for ReportServiceRefusal.
void QueryServiceStates(Context& ctx);

// False only when the registered executable is not this runtime's.
bool checkSevicePath(Context& ctx, const std::string& serviceName);

// When the last status query was refused by the service manager (access denied), writes one line
// naming the service and what was refused, and forgets it; returns whether it wrote one.
bool ReportServiceRefusal(Context& ctx);

// The view-services command: the services console on Windows; on POSIX the stand-in's listing of all
// services, shown in the message panel.
void ViewServices(Context& ctx);

// Shows a wait of the step under way (ctx.run.wait) for as long as it lives, the seconds counted from
// its making; the wait shown before comes back at its end.
class ShownWait {
 public:
  ShownWait(Context& ctx, WaitKind kind, const std::string& serviceName, int port);
  ~ShownWait();
  ShownWait(const ShownWait&) = delete;
  ShownWait& operator=(const ShownWait&) = delete;

 private:
  Context& ctx_;
  WaitStatus before_;
};
// Turns the wait under way to another kind, its seconds going on (the service runs: now its server
// must answer).
void ShowWaitAs(Context& ctx, WaitKind kind);

}  // namespace runner
