#include "core/services/command_runner.h"

#include "core/error.h"
#include "core/output/output.h"
#include "core/util/lines.h"
#include "core/util/text.h"

namespace runner {
namespace {

// Standard output then standard error, split as if joined byte for byte (a last output line without
// a break and the first error line form one line). Each buffer is freed as soon as it is split, so a
// large output is never held three times over.
std::vector<std::string> SplitOutput(std::string out, std::string err) {
  LineSplitter splitter;
  splitter.Reserve(MaxLineCount(out) + MaxLineCount(err));
  splitter.Feed(out);
  std::string().swap(out);
  splitter.Feed(err);
  std::string().swap(err);
  return splitter.Finish();
}

}  // namespace

CommandResult ExecuteCommands(Context& ctx, const std::string& commandLine, bool wait, bool hidden,
                              const std::vector<std::string>& maskedTexts, const std::string& input) {
  DebugLog(ctx, "> Excute Commands",
           MaskTexts(commandLine, maskedTexts) + " (wait? " + BoolToText(wait) + ")");

  LaunchRequest request;
  request.commandLine = commandLine;
  request.workingDirectory = ctx.OsEnvironment.Location;
  request.hidden = hidden;
  request.input = input;
  request.idle = [&ctx] { ctx.Idle(); };
  LaunchResult launched;
  try {
    launched = ctx.sv.launcher->Run(request);
  } catch (const RunnerError& error) {
    // The message names the command line and is shown in a message box: no password in it either.
    if (maskedTexts.empty()) throw;
    throw RunnerError(MaskTexts(error.what(), maskedTexts));
  }

  if (!launched.out.empty() || !launched.err.empty()) DebugLog(ctx, "", kNoValue);
  CommandResult result;
  result.exitCode = launched.exitCode;
  result.lines = SplitOutput(std::move(launched.out), std::move(launched.err));

  if (ctx.DebugMode >= 2) {
    DebugLog(ctx, "   Exit code: " + std::to_string(result.exitCode), kNoValue);
    DebugLog(ctx, "   Output length: " + std::to_string(result.lines.size()), kNoValue);
    for (const std::string& line : result.lines)
      DebugLog(ctx, " - " + MaskTexts(line, maskedTexts), kNoValue);
  }
  return result;
}

std::vector<std::string> RunShellCommand(Context& ctx, const std::string& text) {
  return ExecuteCommands(ctx, ctx.style.shellPrefix + "\"" + text + "\"", false, true).lines;
}

void RunCommandsFlow(Context& ctx) {
  const std::optional<std::string> typed = ctx.sv.prompter->AskText(
      Lang(ctx, "message/runCommands", "执行命令"),
      Lang(ctx, "message/inputCommandTip",
           "请输入要执行的命令(不支持IO重定向)，例如：cmd.exe /c \"echo Hello world!\""),
      "", false);
  if (!typed) return;
  AppendOutputLine(ctx, "");
  AppendOutputLine(ctx, "> " + Lang(ctx, "message/startRunCommands", "开始执行命令："));
  const CommandResult result = ExecuteCommands(ctx, *typed, true, false);
  for (const std::string& line : result.lines) AppendOutputLine(ctx, line);
  AppendOutputLine(ctx, "* " + Lang(ctx, "message/commandComplete", "命令执行完毕。"));
}

void Pause(Context& ctx, int ms) {
  ctx.sv.sleeper->Sleep(ms, [&ctx] { ctx.Idle(); });
}

}  // namespace runner
