#pragma once
// What the benchmarks share: the emitter's path and a context wired to the real launcher.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "core/base/context.h"
#include "platform/interfaces.h"
#include "platform/posix/posix_platform.h"

namespace runner::bench {

inline constexpr std::size_t kOutputBytes = 64u << 20;  // 64 MiB, half on each stream
inline constexpr std::size_t kLineLength = 100;         // a typical listing or log line

// The emitter built beside the benchmarks.
std::string EmitterPath();
std::string EmitterCommandLine(std::size_t lineLength = kLineLength);

// A context with the real launcher, debug mode 0, working in /tmp/.
struct LauncherContext {
  LauncherContext();
  PosixLauncher launcher;
  Context ctx;
};

// Answers every question No (the weak-password offer among them), so nothing waits for a person, and
// shows each message on standard error.
class AnswerNo : public Prompter {
 public:
  void ShowMessage(const std::string& text) override { std::cerr << "message: " << text << "\n"; }
  bool AskYesNo(const std::string&) override { return false; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&,
                                     Typing) override {
    return std::nullopt;
  }
};

// Reads the same child's output over one pipe for both streams, in pieces of 2048 bytes as the launcher
// does, with nothing else: the yardstick for the launcher's throughput. Returns the bytes read.
std::size_t RawPipeRead(const std::string& program, const std::string& bytesArg, const std::string& lineArg);

}  // namespace runner::bench
