/*
 * Works out why a service did not start and returns the explanation as lines of text. The causes
 * are tried in a fixed order and the first that fits ends the search: a port held by something
 * else, then for Apache a failing configuration test, then the end of the server's error log. It
 * should be asked only while the service is down, since a server already listening would itself be
 * found as the holder of its port.
 */
#include "core/services/start_failure.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "core/config/layout.h"
#include "core/output/output.h"
#include "core/ports/port_probe.h"
#include "core/services/command_runner.h"
#include "core/services/commands.h"
#include "core/services/servers.h"
#include "core/util/lines.h"

namespace runner {

namespace {

constexpr std::size_t kLogTailLines = 8;
constexpr std::size_t kConfigTestLines = 10;
// A log can grow large; its last lines are all that is read.
constexpr std::streamoff kLogTailBytes = 16 * 1024;
constexpr const char* kIndent = "    ";

// Nothing with a port means a free port: the one the service was given by ChangePort.
std::optional<PortHolder> PortHeldBy(Context& ctx, int port) {
  // The owner lookup is optional and may find nothing; CheckPort then still tells whether the port
  // is taken, and an empty PortHolder stands for a holder that cannot be named.
  if (ctx.sv.portOwners != nullptr) {
    if (std::optional<PortHolder> holder = ctx.sv.portOwners->FindListener(port)) return holder;
  }
  if (!CheckPort(ctx, port)) return PortHolder{};
  return std::nullopt;
}

std::vector<std::string> PortCause(const Context& ctx, int port, const PortHolder& holder) {
  const std::string portText = std::to_string(port);
  std::vector<std::string> lines;
  // Without a positive process number the message names only the port; with one but no name, "?"
  // takes the name's place.
  if (holder.pid > 0) {
    lines.push_back(LangFormat(
        ctx, "message/portHeldBy", "端口 %s 已被程序 %s（进程号 %s）占用。",
        {portText, holder.name.empty() ? std::string("?") : holder.name, std::to_string(holder.pid)}));
  } else {
    lines.push_back(LangFormat(ctx, "message/portHeld", "端口 %s 已被其他程序占用。", {portText}));
  }
  lines.push_back(Lang(ctx, "message/portHint",
                       "请在“服务 > 配置端口”中换一个端口，或在那里勾选“自动更改端口号”后重新启动。"));
  return lines;
}

// The last non-empty lines of a file, read from its end; nullopt when it cannot be read.
std::optional<std::vector<std::string>> LastLines(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A file of 20000 bytes is read from 20000 - 16384 = 3616; one of 5000 bytes gives a negative
  // difference, so it is read whole from 0.
  const std::streamoff from = std::max<std::streamoff>(0, size - kLogTailBytes);
  in.seekg(from);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  std::vector<std::string> lines = SplitLines(tail);
  if (from > 0 && !lines.empty()) lines.erase(lines.begin());  // cut somewhere inside
  // Blank lines go before the count is applied, so they do not use up places: 12 remaining lines
  // with a count of 8 lose their first 4.
  lines.erase(
      std::remove_if(lines.begin(), lines.end(),
                     [](const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; }),
      lines.end());
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

// Takes at most count lines from the front, from any container whose elements convert to
// std::string.
template <typename Lines>
void AddIndented(std::vector<std::string>& out, const Lines& lines, std::size_t count) {
  for (auto line = lines.begin(); line != lines.end() && count > 0; ++line, --count)
    out.push_back(kIndent + std::string(*line));
}

}  // namespace

// The file name is appended directly, so LogDir and Dir must end with a separator.
std::string ErrorLogFile(const Context& ctx, const std::string& serviceName) {
  return ServerOfService(ctx, serviceName) == ServerRole::Apache ? ctx.ApacheConfig.LogDir + "error.log"
                                                                 : ctx.MysqlConfig.Dir + "mysql_error.log";
}

std::vector<std::string> StartFailureCause(Context& ctx, const std::string& serviceName, int port) {
  if (std::optional<PortHolder> holder = PortHeldBy(ctx, port)) return PortCause(ctx, port, *holder);

  std::vector<std::string> lines;
  if (ServerOfService(ctx, serviceName) == ServerRole::Apache) {
    const CommandResult test = ExecuteCommands(ctx, ApacheConfigTestCommand(ctx), true, true);
    // A passing test says nothing about the cause, so the search goes on to the error log.
    if (test.exitCode != 0) {
      lines.push_back(Lang(ctx, "message/configTestFailed", "Apache 配置检查未通过："));
      AddIndented(lines, test.lines, kConfigTestLines);
      return lines;
    }
  }
  const std::string log = ErrorLogFile(ctx, serviceName);
  const std::optional<std::vector<std::string>> tail = LastLines(log, kLogTailLines);
  if (!tail || tail->empty()) {
    lines.push_back(LangFormat(ctx, "message/noErrorLog", "错误日志 %s 中没有记录原因。", {log}));
    return lines;
  }
  lines.push_back(LangFormat(ctx, "message/errorLogTail", "错误日志 %s 的最后几行：", {log}));
  AddIndented(lines, *tail, kLogTailLines);
  return lines;
}

}  // namespace runner
