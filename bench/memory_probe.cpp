// Peak memory of one ExecuteCommands on the 64 MiB output, measured from inside: the kernel's
// high-water mark of resident memory is reset just before the call (clear_refs 5) and read just
// after it, against the resident size before it. Prints the figures and the ratio to the output size.
// Usage: runner_bench_memory [lineLength] (100 when not given).
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "core/launch/command_runner.h"

namespace {

long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace runner;
  bench::LauncherContext lc;
  const std::size_t lineLength = argc > 1 ? std::stoul(argv[1]) : bench::kLineLength;
  const std::string command = bench::EmitterCommandLine(lineLength);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKiB("VmRSS");
  std::size_t lines = 0;
  {
    CommandResult result = ExecuteCommands(lc.ctx, command, Wait::No, Window::Hidden);
    lines = result.lines.size();
  }
  const long peak = StatusKiB("VmHWM");
  const double outputKiB = static_cast<double>(bench::kOutputBytes) / 1024;
  std::cout << "output: " << bench::kOutputBytes << " bytes in " << lines << " lines of " << lineLength
            << " bytes\n"
            << "resident before: " << before << " KiB, peak during the call: " << peak << " KiB\n"
            << "peak growth / output: " << static_cast<double>(peak - before) / outputKiB << "\n";
  return 0;
}
