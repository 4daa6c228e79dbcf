#pragma once
// The pause and the steady clock of both systems' sleepers: short slices keep the window repainting
// while the panel waits for a service.
#include <cstdint>
#include <functional>

namespace runner {

// Pauses for ms milliseconds in slices of kIdleWakeMs, calling idle (may be empty) after each.
void SleepInSlices(int ms, const std::function<void()>& idle);

// Milliseconds of the system's steady clock.
std::int64_t SteadyNowMs();

}  // namespace runner
