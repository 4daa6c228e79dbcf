#pragma once
// The pause of both systems' sleepers: short slices keep the window repainting during the long pauses
// after a service start or stop.
#include <functional>

namespace runner {

// Pauses for ms milliseconds in slices of 50 ms, calling idle (may be empty) after each.
void SleepInSlices(int ms, const std::function<void()>& idle);

}  // namespace runner
