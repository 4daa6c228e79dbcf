// Throughput of the command runner on a large output, beside a raw pipe read of the same child, and
// the template filler on a large template.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "core/launch/command_runner.h"
#include "core/ports/port_rewrite.h"
#include "core/serverconf/templates.h"

namespace runner::bench {
namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Both readers in every iteration, one after the other, so they meet the same machine state; the
// ratio is the launcher's throughput over the raw read's (1.0 = as fast).
void BM_ExecuteCommandsVsRawRead(benchmark::State& state) {
  LauncherContext lc;
  const std::string program = EmitterPath();
  const std::string command = EmitterCommandLine();
  double raw = 0;
  double runner = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const std::size_t bytes = RawPipeRead(program, std::to_string(kOutputBytes), std::to_string(kLineLength));
    auto t1 = std::chrono::steady_clock::now();
    CommandResult result = ExecuteCommands(lc.ctx, command, Wait::No, Window::Hidden);
    auto t2 = std::chrono::steady_clock::now();
    if (bytes != kOutputBytes) state.SkipWithError("raw read came up short");
    lines = result.lines.size();
    benchmark::DoNotOptimize(result);
    raw += Seconds(t1 - t0);
    runner += Seconds(t2 - t1);
  }
  const double mib = static_cast<double>(kOutputBytes) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["raw_MiB/s"] = mib / raw;
  state.counters["runner_MiB/s"] = mib / runner;
  state.counters["ratio"] = raw / runner;
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ExecuteCommandsVsRawRead)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_ExecuteCommands64MiB(benchmark::State& state) {
  LauncherContext lc;
  const std::string command = EmitterCommandLine();
  for (auto _ : state) {
    CommandResult result = ExecuteCommands(lc.ctx, command, Wait::No, Window::Hidden);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(kOutputBytes) * state.iterations());
}
BENCHMARK(BM_ExecuteCommands64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawPipeRead64MiB(benchmark::State& state) {
  const std::string program = EmitterPath();
  for (auto _ : state) {
    benchmark::DoNotOptimize(RawPipeRead(program, std::to_string(kOutputBytes), std::to_string(kLineLength)));
  }
  state.SetBytesProcessed(static_cast<int64_t>(kOutputBytes) * state.iterations());
}
BENCHMARK(BM_RawPipeRead64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// An 8 MiB httpd.conf-like template: mostly plain lines, every 20th with a placeholder.
void BM_FixConfigFile8MiB(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "runner_bench_templates";
  std::filesystem::create_directories(dir);
  const std::string source = (dir / "httpd.conf.tpl").string();
  const std::string dest = (dir / "httpd.conf").string();
  {
    std::ofstream out(source, std::ios::binary);
    std::size_t written = 0;
    for (int i = 0; written < (8u << 20); ++i) {
      std::string line = i % 20 == 0
                             ? "    Listen %APACHE_PORT% # %APP_LOCATION%apache/logs %AUTH_CONFIG%\r\n"
                             : "    # plain configuration line number " + std::to_string(i) + "\r\n";
      out << line;
      written += line.size();
    }
  }
  LauncherContext lc;
  lc.ctx.ProductConfig.Id = "quarno";
  lc.ctx.ApacheConfig.Port = 8080;
  lc.ctx.ApacheConfig.PasswordFile = "/tmp/apache/auth/.htaccess";
  for (auto _ : state) {
    // An unchanged file is not written at all; another port each time keeps this a measure of writing.
    lc.ctx.ApacheConfig.Port = lc.ctx.ApacheConfig.Port == 8080 ? 8081 : 8080;
    FixConfigFile(lc.ctx, source, dest);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(source)) * state.iterations());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FixConfigFile8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A my.php with one 40,000-character line that holds no setting (the pattern's worst case when it
// could backtrack) and the port line; another port each time, so the file is rewritten.
void BM_UpdateConfigPortLongLine(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "runner_bench_myphp";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "my.php").string();
  {
    std::ofstream out(file, std::ios::binary);
    out << "<?php\r\n$config->db->name = '" << std::string(40000, 'p') << "ort x';\r\n"
        << "$config->db->port = 3306;\r\n";
  }
  LauncherContext lc;
  lc.ctx.MysqlConfig.ServiceName = "vozuzev";
  for (auto _ : state) {
    lc.ctx.MysqlConfig.Port = lc.ctx.MysqlConfig.Port == 3307 ? 3308 : 3307;
    benchmark::DoNotOptimize(UpdateConfigPort(lc.ctx, "vozuzev", file));
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_UpdateConfigPortLongLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace runner::bench

BENCHMARK_MAIN();
