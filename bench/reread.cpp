// What the panel's look behind it costs (RereadRunState, once a second and at each activation): the
// look as a whole, and its two parts side by side, the services' states asked of the service tool and
// the settings and ports read again, on a laid-out runtime with its stand-ins. Prints min, median and
// max over the rounds, and the share of a second the look takes.
// Usage: runner_bench_reread RUNTIME_FOLDER [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/config/settings.h"
#include "core/lifecycle/startup.h"
#include "core/ports/port_rules.h"
#include "core/services/service_query.h"
#include "core/start/run_state.h"
#include "platform/posix/posix_platform.h"

namespace {

class Silent : public runner::bench::AnswerNo, public runner::MessageSink, public runner::DebugConsole {
 public:
  void Append(const std::string&) override {}
  void Write(const std::string&) override {}
};

class NoShell : public runner::Shell {
 public:
  bool OpenUrl(const std::string&) override { return false; }
  void CopyText(const std::string&) override {}
};

struct Figures {
  double min, median, max;
};

Figures Time(int rounds, const std::function<void()>& step) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto from = std::chrono::steady_clock::now();
    step();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2], ms.back()};
}

void Print(const char* what, const Figures& f) {
  std::printf("%-34s %8.2f %8.2f %8.2f ms   %5.2f %% of a second\n", what, f.min, f.median, f.max,
              f.median / 10.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: runner_bench_reread RUNTIME_FOLDER [ROUNDS]\n";
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  const std::string folder = argv[1];
  runner::PosixMachine machine(folder);
  Silent silent;
  NoShell shell;
  runner::Context ctx;
  machine.Wire(ctx.sv);
  ctx.sv.prompter = &silent;
  ctx.sv.panel = &silent;
  ctx.sv.console = &silent;
  ctx.sv.shell = &shell;
  ctx.exePath = folder + "/runner-panel";
  const runner::StartupOutcome outcome = runner::RunStartup(ctx, runner::Opening::ReadOnly);
  if (outcome.quit || !outcome.error.empty()) {
    std::cerr << "the runtime could not be opened: " << outcome.error << "\n";
    return 1;
  }
  double load[3] = {};
  if (::getloadavg(load, 3) == 3)
    std::printf("load average %.2f %.2f %.2f, %d rounds\n", load[0], load[1], load[2], rounds);
  std::printf("%-34s %8s %8s %8s\n", "", "min", "median", "max");
  Print("the look (RereadRunState)", Time(rounds, [&] { runner::RereadRunState(ctx); }));
  Print("  both services' states together", Time(rounds, [&] { runner::QueryServiceStates(ctx); }));
  Print("  one service's state (sc query)",
        Time(rounds, [&] { runner::GetServiceStatus(ctx, ctx.ApacheConfig.ServiceName); }));
  Print("  settings and ports read again", Time(rounds, [&] {
          runner::RefreshConfig(ctx);
          runner::SettlePortsInUse(ctx, runner::PortsFor::Look);
        }));
  runner::RunClose(ctx, runner::FrontEnd::Terminal);
  return 0;
}
