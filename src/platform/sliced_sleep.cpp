/*
 * Waits in short pieces so that a callback gets its turn between them, timed by the steady clock,
 * which changes to the wall time do not affect.
 */
#include "platform/sliced_sleep.h"

#include <chrono>
#include <thread>

#include "platform/interfaces.h"

namespace runner {

void SleepInSlices(int ms, const std::function<void()>& idle) {
  constexpr auto kSlice = std::chrono::milliseconds(kIdleWakeMs);  // the window's repaint period
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Measured against a fixed deadline, so time spent in idle shortens the remaining wait. With
    // ms at zero or below, idle is not called.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    std::this_thread::sleep_for(left < kSlice ? left : std::chrono::steady_clock::duration(kSlice));
    if (idle) idle();
  }
}

std::int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace runner
