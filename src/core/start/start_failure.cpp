#include "core/start/start_failure.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "core/base/lines.h"
#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/config/servers.h"
#include "core/i18n/catalog.h"
#include "core/launch/command_lines.h"
#include "core/launch/command_runner.h"
#include "core/ports/port_probe.h"
#include "core/util/text.h"
#include "platform/files.h"

namespace runner {

namespace {

// These limits keep a long log or test output from filling the message panel.
constexpr std::size_t kLogTailLines = 8;
constexpr std::size_t kLogErrorLines = 10;
constexpr std::size_t kConfigTestLines = 10;
// A log can grow large; its last bytes are all that is read.
constexpr std::uintmax_t kLogTailBytes = 64 * 1024;
constexpr const char* kIndent = "    ";

std::vector<std::string> PortCause(const Context& ctx, int port, const PortHolder& holder) {
  std::vector<std::string> lines{PortHolderText(ctx, port, holder)};
  // With the automatic change on, ticking it is no advice.
  lines.push_back(ctx.UserConfiguration.AutoChangePort
                      ? Lang(ctx, "message/portHintAuto", "请在“服务 > 配置端口”中换一个端口后重新启动。")
                      : Lang(ctx, "message/portHint",
                             "请在“服务 > 配置端口”中换一个端口，或在那里勾选“自动更改端口号”后重新启动。"));
  return lines;
}

// The non-empty lines a log got from `from` on (its last bytes of them only); nullopt when it cannot
// be read. A log shorter than `from` was started anew: all of it is new.
std::optional<std::vector<std::string>> LinesSince(const std::string& path, std::uintmax_t from) {
  const std::optional<files::RegularFileInfo> file = files::RegularFile(path);
  if (!file) return std::nullopt;
  const std::uintmax_t size = file->size;
  if (from > size) from = 0;
  // With from = 10,000 and size = 200,000 reading starts at 200,000 - 65,536 = 134,464; with from
  // = 150,000 it starts there. The size test keeps the unsigned subtraction from wrapping for a
  // small log.
  const std::uintmax_t start = std::max(from, size > kLogTailBytes ? size - kLogTailBytes : 0);
  std::string tail;
  if (!files::ReadPart(path, start, size - start, tail).Ok()) return std::nullopt;
  std::vector<std::string> lines = SplitLines(tail);
  // Only a start moved past `from` can fall inside a line; at `from` itself the new output begins,
  // and dropping its first line could lose the cause.
  if (start > from && !lines.empty()) lines.erase(lines.begin());  // cut somewhere inside
  lines.erase(
      std::remove_if(lines.begin(), lines.end(),
                     [](const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; }),
      lines.end());
  return lines;
}

// A line a server logs at an error level: MySQL's "[ERROR]", Apache's "[core:error]", "[emerg]" ...
bool IsErrorLine(const std::string& line) {
  const std::string lower = ToLowerAscii(line);
  // The opening bracket is not part of the patterns because Apache may put a module name and a
  // colon before the level.
  for (const char* level : {"error]", "emerg]", "alert]", "crit]"}) {
    // The search goes on after a hit that does not count: in "[x-error] [core:error]" the first
    // follows '-', the second follows ':' and makes the line an error.
    for (std::size_t at = lower.find(level); at != std::string::npos; at = lower.find(level, at + 1)) {
      if (at > 0 && (lower[at - 1] == '[' || lower[at - 1] == ':')) return true;
    }
  }
  return false;
}

// Takes the first count lines, where AddLast takes the last ones. Each line is copied into a
// string of its own, so the result does not depend on the command output the views point into.
template <typename Lines>
void AddIndented(std::vector<std::string>& out, const Lines& lines, std::size_t count) {
  for (auto line = lines.begin(); line != lines.end() && count > 0; ++line, --count)
    out.push_back(kIndent + std::string(*line));
}

void AddLast(std::vector<std::string>& out, const std::vector<std::string>& lines, std::size_t count) {
  // Twelve lines with a count of 8 skip 4; five lines skip none, since the unsigned difference
  // would wrap.
  const std::size_t skip = lines.size() > count ? lines.size() - count : 0;
  for (std::size_t i = skip; i < lines.size(); ++i) out.push_back(kIndent + lines[i]);
}

// An exact, case-sensitive search: callers must pass each spelling of the path they expect.
bool Mentions(const LineViews& lines, const std::string& path) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](std::string_view line) { return line.find(path) != std::string_view::npos; });
}

std::vector<std::string> ConfigTestCause(const Context& ctx, const ServerEntry& server,
                                         const LineViews& output) {
  std::vector<std::string> lines{Lang(ctx, "message/configTestFailed", "Apache 配置检查未通过：")};
  AddIndented(lines, output, kConfigTestLines);
  // The generated file is written anew at every start: what needs a change is its template.
  const ServerFile file = server.configFile(ctx);
  if (Mentions(output, file.path) || Mentions(output, ToForwardSlashes(file.path))) {
    lines.push_back(LangFormat(ctx, "message/editConfTemplate",
                               "%s 在每次启动时由模板重新生成，请修改模板 %s。",
                               {file.path, file.templatePath}));
  }
  return lines;
}

// errorsFound is written only when the log gave lines; on the early return it keeps the caller's
// value, so the caller must initialise it.
std::vector<std::string> ErrorLogCause(const Context& ctx, const std::string& log, std::uintmax_t from,
                                       bool& errorsFound) {
  const std::optional<std::vector<std::string>> written = LinesSince(log, from);
  // An unreadable log and one without new lines are reported alike.
  if (!written || written->empty()) {
    return {LangFormat(ctx, "message/noErrorLog", "错误日志 %s 中没有记录原因。", {log})};
  }
  std::vector<std::string> errors;
  std::copy_if(written->begin(), written->end(), std::back_inserter(errors), IsErrorLine);
  std::vector<std::string> lines;
  errorsFound = !errors.empty();
  if (errors.empty()) {
    lines.push_back(LangFormat(ctx, "message/errorLogTail", "错误日志 %s 的最后几行：", {log}));
    AddLast(lines, *written, kLogTailLines);
    return lines;
  }
  // A server's notes around its errors can run to dozens of lines; the errors tell the cause.
  lines.push_back(Lang(ctx, "message/errorLogErrors", "错误日志中的错误："));
  AddLast(lines, errors, kLogErrorLines);
  lines.push_back(LangFormat(ctx, "message/fullErrorLog", "完整的日志：%s", {log}));
  return lines;
}

}  // namespace

std::string ErrorLogFile(const Context& ctx, const std::string& serviceName) {
  return ServerEntryOfService(ctx, serviceName).errorLog(ctx);
}

std::uintmax_t FileSizeNow(const std::string& path) {
  const std::optional<files::RegularFileInfo> file = files::RegularFile(path);
  // Zero also serves as the offset for a log that does not exist yet: if the start creates it,
  // LinesSince reads it from the beginning.
  return file ? file->size : 0;
}

StartFailure StartFailureCause(Context& ctx, const std::string& serviceName, int port,
                               std::uintmax_t logFrom) {
  if (const PortState state = PortStateOf(ctx, port); Held(state)) {
    return {StartFailureKind::PortHeld, PortCause(ctx, port, state.holder)};
  }
  // A server that can test its configuration is asked to: a broken one tells exactly what is wrong.
  if (const ServerEntry& server = ServerEntryOfService(ctx, serviceName); server.configTest) {
    const CommandResult test = ExecuteCommands(ctx, server.configTest(ctx), Wait::Yes, Window::Hidden);
    if (test.exitCode != 0) return {StartFailureKind::ConfigTest, ConfigTestCause(ctx, server, test.lines)};
  }
  const std::string log = ErrorLogFile(ctx, serviceName);
  bool errorsFound = false;
  std::vector<std::string> lines = ErrorLogCause(ctx, log, logFrom, errorsFound);
  return {StartFailureKind::ErrorLog, std::move(lines), errorsFound};
}

StartFailure NoAnswerCause(const Context& ctx, const std::string& serviceName, int port, int seconds,
                           std::uintmax_t logFrom) {
  const std::string log = ErrorLogFile(ctx, serviceName);
  const std::string& server = ServerEntryOfService(ctx, serviceName).name;
  std::vector<std::string> lines{
      LangFormat(ctx, "message/noAnswer", "%s 在端口 %s 上 %s 秒内没有应答，可能仍在启动：请查看它的日志 %s",
                 {server, std::to_string(port), std::to_string(seconds), log})};
  if (const std::optional<std::vector<std::string>> written = LinesSince(log, logFrom)) {
    AddLast(lines, *written, kLogTailLines);
  }
  return {StartFailureKind::NoAnswer, std::move(lines)};
}

bool SecondStartCanHelp(const Context& ctx, const StartFailure& failure) {
  if (failure.kind == StartFailureKind::NoAnswer) return false;
  if (!failure.known) return true;
  return ctx.UserConfiguration.AutoChangePort && failure.kind != StartFailureKind::ConfigTest;
}

}  // namespace runner
