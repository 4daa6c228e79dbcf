#include "core/launch/command_runner.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/base/lines.h"
#include "core/base/output.h"
#include "core/i18n/catalog.h"
#include "core/util/error.h"
#include "core/util/text.h"

namespace runner {
namespace {

void LogStart(Context& ctx, const std::string& commandLine, Wait wait,
              const std::vector<std::string>& maskedTexts) {
  DebugLog(ctx, "> Excute Commands",
           MaskTexts(commandLine, maskedTexts) + " (wait? " + BoolToText(wait == Wait::Yes) + ")");
}

LaunchRequest MakeRequest(const Context& ctx, const std::string& commandLine, Window window,
                          const std::string& input) {
  LaunchRequest request;
  request.commandLine = commandLine;
  request.workingDirectory = ctx.OsEnvironment.Location;
  request.hidden = window == Window::Hidden;
  request.input = input;
  return request;
}

LaunchResult Launch(Context& ctx, const LaunchRequest& request, const std::vector<std::string>& maskedTexts) {
  try {
    return ctx.sv.launcher->Run(request);
  } catch (const RunnerError& error) {
    // The message names the command line and is shown in a message box: no password in it either.
    if (maskedTexts.empty()) throw;
    throw RunnerError(MaskTexts(error.what(), maskedTexts));
  }
}

CommandResult Finish(Context& ctx, LaunchResult launched, const std::vector<std::string>& maskedTexts) {
  if (!launched.out.empty() || !launched.err.empty()) DebugLog(ctx, "", kNoValue);
  CommandResult result;
  result.exitCode = launched.exitCode;
  // Both buffers are kept as they are: the lines are views into them.
  result.lines = LineViews(std::move(launched.out), std::move(launched.err));

  if (ctx.DebugMode >= 2) {
    DebugLog(ctx, "   Exit code: " + std::to_string(result.exitCode), kNoValue);
    DebugLog(ctx, "   Output length: " + std::to_string(result.lines.size()), kNoValue);
    for (const std::string_view line : result.lines)
      DebugLog(ctx, " - " + MaskTexts(std::string(line), maskedTexts), kNoValue);
  }
  return result;
}

}  // namespace

CommandResult ExecuteCommands(Context& ctx, const std::string& commandLine, Wait wait, Window window,
                              const std::vector<std::string>& maskedTexts, const std::string& input) {
  LogStart(ctx, commandLine, wait, maskedTexts);
  LaunchRequest request = MakeRequest(ctx, commandLine, window, input);
  if (ctx.sv.pump != nullptr) request.idle = [&ctx] { ctx.Idle(); };
  return Finish(ctx, Launch(ctx, request, maskedTexts), maskedTexts);
}

std::vector<CommandResult> ExecuteCommandsTogether(Context& ctx, const std::vector<std::string>& commandLines,
                                                   Wait wait, Window window) {
  struct Run {
    LaunchResult launched;
    std::exception_ptr failure;
  };
  std::vector<Run> runs(commandLines.size());
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t running = commandLines.size();
  std::vector<std::thread> threads;
  threads.reserve(commandLines.size());
  // Only the launcher runs on the other threads: the log, the message panel and the window are
  // touched from this one alone.
  const auto work = [&](std::size_t i) {
    try {
      runs[i].launched = ctx.sv.launcher->Run(MakeRequest(ctx, commandLines[i], window, {}));
    } catch (...) {
      runs[i].failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    --running;
    finished.notify_one();
  };
  for (std::size_t i = 0; i < commandLines.size(); ++i) {
    try {
      threads.emplace_back(work, i);
    } catch (const std::system_error&) {
      work(i);  // no thread to be had: this one runs it
    }
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      if (ctx.sv.pump == nullptr) {
        finished.wait(lock);
      } else if (!finished.wait_for(lock, std::chrono::milliseconds(kIdleWakeMs),
                                    [&] { return running == 0; })) {
        lock.unlock();
        ctx.Idle();
        lock.lock();
      }
    }
  }
  for (std::thread& thread : threads) thread.join();

  // The log reads as if the calls had run one after the other; the first that could not be started
  // ends the whole, as it would have ended the calls after it.
  std::vector<CommandResult> results;
  results.reserve(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    LogStart(ctx, commandLines[i], wait, {});
    if (runs[i].failure) std::rethrow_exception(runs[i].failure);
    results.push_back(Finish(ctx, std::move(runs[i].launched), {}));
  }
  return results;
}

std::vector<std::string> RunShellCommand(Context& ctx, const std::string& text) {
  return ExecuteCommands(ctx, ctx.style.shellPrefix + "\"" + text + "\"", Wait::No, Window::Hidden)
      .lines.ToStrings();
}

void RunCommandsFlow(Context& ctx) {
  const std::optional<std::string> typed = ctx.sv.prompter->AskText(
      Lang(ctx, "message/runCommands", "执行命令"),
      // The example is this system's own command processor.
      LangFormat(ctx, "message/inputCommandTip", "请输入要执行的命令(不支持IO重定向)，例如：%s",
                 {ctx.style.shellPrefix + "\"echo Hello world!\""}),
      "", Typing::Shown);
  if (!typed) return;
  AppendOutputLine(ctx, "");
  AppendOutputLine(ctx, "> " + Lang(ctx, "message/startRunCommands", "开始执行命令："));
  const CommandResult result = ExecuteCommands(ctx, *typed, Wait::Yes, Window::Shown);
  for (const std::string_view line : result.lines) AppendOutputLine(ctx, std::string(line));
  AppendOutputLine(ctx, "* " + Lang(ctx, "message/commandComplete", "命令执行完毕。"));
}

void Pause(Context& ctx, int ms) {
  ctx.sv.sleeper->Sleep(ms, [&ctx] { ctx.Idle(); });
}

}  // namespace runner
