#include "core/services/service_query.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/output.h"
#include "core/config/servers.h"
#include "core/i18n/catalog.h"
#include "core/launch/command_lines.h"
#include "core/launch/command_runner.h"
#include "core/util/format.h"
#include "core/util/text.h"

namespace runner {

namespace {

// A service in a transition is asked again every 100 ms; one that has not settled after a minute is
// reported as unreadable rather than holding the panel forever.
constexpr int kPendingPollMs = 100;
constexpr int kPendingLimitMs = 60000;
// How often a wait for a service's outcome asks again while the outcome is not known.
constexpr int kOutcomePollMs = 50;

enum class Answer { Running, Stopped, Missing, Pending, Denied, Unreadable };

// The tool's own words for a refused service manager: "[SC] OpenSCManager FAILED 5:" or
// "[SC] OpenService FAILED 5:" (access denied).
constexpr const char* kAccessDenied = "FAILED 5:";

// The first line holding one of the words decides, the words tested in this order on each line.
Answer ReadQueryAnswer(const LineViews& lines) {
  for (const std::string_view line : lines) {
    if (line.find("RUNNING") != std::string_view::npos) return Answer::Running;
    if (line.find("STOPPED") != std::string_view::npos) return Answer::Stopped;
    if (line.find("1060") != std::string_view::npos) return Answer::Missing;
    if (line.find("PENDING") != std::string_view::npos) return Answer::Pending;
    if (line.find(kAccessDenied) != std::string_view::npos) return Answer::Denied;
  }
  return Answer::Unreadable;
}

// The refusal in one line: the service and the tool's last words, which say what was refused (the
// system's "Access is denied.", or on POSIX the services folder that cannot be used and why).
std::string RefusalText(Context& ctx, const std::string& serviceName, const LineViews& lines) {
  std::string reason;
  for (const std::string_view line : lines) {
    std::string trimmed = TrimControl(line);
    if (!trimmed.empty()) reason = std::move(trimmed);
  }
  return LangFormat(ctx, "message/serviceRefused", "服务管理拒绝了对服务 %s 的访问：%s",
                    {serviceName, reason});
}

// One "sc query"; a refusal is kept in words for ReportServiceRefusal.
Answer Query(Context& ctx, const std::string& serviceName) {
  const LineViews lines = ExecuteCommands(ctx, ScQueryCommand(serviceName), Wait::No, Window::Hidden).lines;
  const Answer answer = ReadQueryAnswer(lines);
  ctx.serviceRefusal = answer == Answer::Denied ? RefusalText(ctx, serviceName, lines) : std::string();
  return answer;
}

std::string StatusOf(Answer answer) {
  switch (answer) {
    case Answer::Running:
      return kStatusRunning;
    case Answer::Stopped:
      return kStatusStopped;
    case Answer::Missing:
      return kStatusFailed;
    default:
      return kStatusUnknown;
  }
}

// Whether the registered command line holds the executable's path. On Windows a path names the same
// file in any letter case and with either separator.
bool HoldsPath(const PlatformStyle& style, std::string_view line, const std::string& exe) {
  if (!style.pathsIgnoreCase) return line.find(exe) != std::string_view::npos;
  const auto fold = [](std::string text) { return ReplaceAll(ToLowerAscii(std::move(text)), "/", "\\"); };
  return fold(std::string(line)).find(fold(exe)) != std::string::npos;
}

// An answer without the registered path: a missing service counts as right (it is installed, not
// repaired), and so does a service manager that refuses to show it (a reinstall would be refused
// the same way; the refusal is kept to be reported). Any other answer leaves the path unknown, and an
// unknown path is not taken for this runtime's: the service is reinstalled once the user agrees.
bool PathUnreadKeepsService(Context& ctx, const std::string& serviceName, const LineViews& lines) {
  for (const std::string_view line : lines) {
    if (line.find("1060") != std::string_view::npos) return true;
    if (line.find(kAccessDenied) != std::string_view::npos) {
      ctx.serviceRefusal = RefusalText(ctx, serviceName, lines);
      return true;
    }
  }
  DebugLog(ctx, "  registered path unknown", kNoValue);
  return false;
}

}  // namespace

std::string GetServiceStatus(Context& ctx, const std::string& serviceName) {
  return AwaitServiceStatus(ctx, serviceName, 0, {});
}

std::string AwaitServiceStatus(Context& ctx, const std::string& serviceName, int boundMs,
                               const OutcomeKnown& known) {
  const std::int64_t deadline = ctx.sv.sleeper->SteadyMs() + boundMs;
  Answer answer = Answer::Unreadable;
  for (;;) {
    const bool late = ctx.sv.sleeper->SteadyMs() >= deadline;
    answer = Query(ctx, serviceName);
    // At the bound the status decides as it is, as it did after a fixed pause.
    if (late) break;
    const std::int64_t left = deadline - ctx.sv.sleeper->SteadyMs();
    if (answer != Answer::Pending &&
        known(StatusOf(answer), static_cast<int>(std::max<std::int64_t>(left, 0))))
      break;
    const std::int64_t rest = deadline - ctx.sv.sleeper->SteadyMs();
    if (rest > 0) Pause(ctx, static_cast<int>(std::min<std::int64_t>(rest, kOutcomePollMs)));
  }
  for (int waitedMs = 0; answer == Answer::Pending && waitedMs < kPendingLimitMs;
       waitedMs += kPendingPollMs) {
    Pause(ctx, kPendingPollMs);
    answer = Query(ctx, serviceName);
  }
  const std::string status = StatusOf(answer);
  ServerConfig(ctx, ServerOfService(ctx, serviceName)).Status = status;
  DebugLog(ctx, "> GetServiceStatus:" + serviceName, status);
  return status;
}

void QueryServiceStates(Context& ctx) {
  std::vector<ServerConfigRecord*> servers;
  for (const ServerEntry& server : ctx.servers) servers.push_back(&ServerConfig(ctx, server.role));
  std::vector<std::string> commands;
  for (const ServerConfigRecord* server : servers) commands.push_back(ScQueryCommand(server->ServiceName));
  const std::vector<CommandResult> answers = ExecuteCommandsTogether(ctx, commands, Wait::No, Window::Hidden);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const Answer answer = ReadQueryAnswer(answers[i].lines);
    if (answer == Answer::Pending) continue;
    const std::string status = StatusOf(answer);
    if (status == servers[i]->Status) continue;
    servers[i]->Status = status;
    DebugLog(ctx, "> GetServiceStatus:" + servers[i]->ServiceName, status);
  }
}

bool checkSevicePath(Context& ctx, const std::string& serviceName) {
  bool result = true;
  DebugLog(ctx, "> checkSevicePath:" + serviceName, kNoValue);
  const CommandResult config = ExecuteCommands(ctx, ScQcCommand(serviceName), Wait::No, Window::Hidden);
  bool found = false;
  for (const std::string_view line : config.lines) {
    if (line.find("BINARY_PATH_NAME") == std::string::npos) continue;
    found = true;
    if (const std::optional<ServerRole> role = RoleOfService(ctx, serviceName)) {
      const std::string& exe = ServerConfig(ctx, *role).Exe;
      result = HoldsPath(ctx.style, line, exe);
      const std::string& server = Server(ctx, *role).key;
      DebugLog(ctx, server + " result: " + BoolToText(result) + ", " + server + ": " + exe, kNoValue);
    }
    break;
  }
  if (!found && RoleOfService(ctx, serviceName))
    result = PathUnreadKeepsService(ctx, serviceName, config.lines);
  DebugLog(ctx, " - Result: " + BoolToText(result), kNoValue);
  return result;
}

bool ReportServiceRefusal(Context& ctx) {
  if (ctx.serviceRefusal.empty()) return false;
  AppendOutputLine(ctx, ctx.serviceRefusal);
  ctx.serviceRefusal.clear();
  return true;
}

void ViewServices(Context& ctx) {
  if (ctx.style.servicesConsole) {
    // By full path from the system's folder: "start services.msc" would open a services.msc planted in
    // the folder the panel runs in, with the panel's rights. start returns at once; "" is the title.
    const std::string& system = ctx.style.systemFolder;
    RunShellCommand(ctx, "start \"\" \"" + system + "\\mmc.exe\" \"" + system + "\\services.msc\"");
    return;
  }
  // No services console here: the service manager's own listing goes to the message panel.
  const CommandResult listing = ExecuteCommands(ctx, ScQueryAllCommand(), Wait::No, Window::Hidden);
  AppendOutputLine(ctx, "");
  // The listing's columns line up only in a fixed-pitch font.
  for (const std::string_view line : listing.lines) AppendFixedPitchLine(ctx, std::string(line));
}

ShownWait::ShownWait(Context& ctx, WaitKind kind, const std::string& serviceName, int port)
    : ctx_(ctx), before_(ctx.run.wait) {
  ctx.run.wait = {kind, serviceName, port, ctx.sv.sleeper != nullptr ? ctx.sv.sleeper->SteadyMs() : 0};
  ctx.RunStatusChanged();
}

// A window that fails to render the change must not end the program from a destructor.
ShownWait::~ShownWait() {
  ctx_.run.wait = before_;
  try {
    ctx_.RunStatusChanged();
  } catch (...) {
  }
}

void ShowWaitAs(Context& ctx, WaitKind kind) {
  if (ctx.run.wait.kind == WaitKind::None || ctx.run.wait.kind == kind) return;
  ctx.run.wait.kind = kind;
  ctx.RunStatusChanged();
}

}  // namespace runner
