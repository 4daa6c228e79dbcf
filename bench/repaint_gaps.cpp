// The longest time the window goes without a repaint while the panel waits, in a run of the waits a
// start or a stop makes: children of different lengths, a pause right after a child, runs of short
// children, a pause after a pause. The real launcher and sleeper, and a pump that notes the steady
// clock each time it is called (what would repaint the window). Resolution: the steady clock's, well
// under a microsecond; printed in milliseconds.
// Usage: runner_bench_repaint [rounds] (5 when not given)
#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/launch/command_runner.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

class StampingPump : public runner::UiPump {
 public:
  void Pump() override { stamps.push_back(SteadyClock::now()); }
  std::vector<SteadyClock::time_point> stamps;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace runner;
  const int rounds = argc > 1 ? std::stoi(argv[1]) : 5;
  bench::LauncherContext lc;
  PosixSleeper sleeper;
  StampingPump pump;
  lc.ctx.sv.sleeper = &sleeper;
  lc.ctx.sv.pump = &pump;
  const auto child = [&](const char* seconds) {
    ExecuteCommands(lc.ctx, std::string("/bin/sleep ") + seconds, Wait::No, Window::Hidden);
  };
  const SteadyClock::time_point begin = SteadyClock::now();
  pump.stamps.push_back(begin);
  for (int round = 0; round < rounds; ++round) {
    child("0.049");  // ends just before its own clock would tick again
    Pause(lc.ctx, 120);
    for (int i = 0; i < 8; ++i) child("0.012");  // a run of short children, as the status queries
    Pause(lc.ctx, 49);
    Pause(lc.ctx, 49);
    child("0.2");
  }
  pump.stamps.push_back(SteadyClock::now());
  double longest = 0;
  for (std::size_t i = 1; i < pump.stamps.size(); ++i) {
    longest = std::max(
        longest, std::chrono::duration<double, std::milli>(pump.stamps[i] - pump.stamps[i - 1]).count());
  }
  std::cout << "waited: " << std::chrono::duration<double, std::milli>(SteadyClock::now() - begin).count()
            << " ms, repaints: " << pump.stamps.size() - 2 << "\n"
            << "longest gap without a repaint: " << longest << " ms\n";
  return 0;
}
