#pragma once
#include <memory>
#include <string>

#include "core/base/context.h"

namespace runner {

// Which attempt at starting a service this is: the second one (after a failed first) moves the port
// on even where it looks free, and says so.
enum class Attempt { First, Again };

bool RestartService(Context& ctx, const std::string& serviceName, Attempt attempt);
// Whether the server of a service answers at its port within timeoutMs (a start waits for it; a look
// at a service that runs asks it too).
bool ServerAnswers(Context& ctx, const std::string& serviceName, int port, int timeoutMs);
// Whether another process of the runtime is in the middle of a service start: each start holds
// runner/start.lock while it runs (the system drops it with the process), and a look that cannot take
// it knows a start is under way. False where no other process shares the runtime.
bool StartUnderWayElsewhere(Context& ctx);
// The turn of a whole start, stop or removal of the services: runner/start.lock, held from its first
// step to its last, so that two panels or runnerctl on one runtime never work on the services at once
// and a start is never undone by another process halfway. Held by another process, it is waited for,
// with a line that says so and the window kept painted, for a bounded time; then the work is refused
// with a line that names the lock and what to do, and changes nothing. Without a locker, or where the
// lock cannot be had at all, the work goes on unheld.
enum class TurnWait { None, Waited, Refused };
struct StartTurn {
  std::unique_ptr<FileLocker::Held> held;
  TurnWait wait = TurnWait::None;  // Waited: another process's work ended meanwhile
};
StartTurn TakeStartTurn(Context& ctx);
// The start of every server; its caller holds the turn.
bool StartServers(Context& ctx);
bool StopServers(Context& ctx);
// The running message with the product's address (after a good start, and at start-up when the
// services already run).
void ReportRunning(Context& ctx);

}  // namespace runner
