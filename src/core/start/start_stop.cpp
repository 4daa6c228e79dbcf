#include "core/start/start_stop.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/config/servers.h"
#include "core/dbpassword/mysql_password.h"
#include "core/i18n/catalog.h"
#include "core/launch/command_lines.h"
#include "core/launch/command_runner.h"
#include "core/links/links.h"
#include "core/network/network.h"
#include "core/ports/port_probe.h"
#include "core/ports/port_rewrite.h"
#include "core/ports/port_rules.h"
#include "core/serverconf/templates.h"
#include "core/services/service_control.h"
#include "core/services/service_query.h"
#include "core/start/start_failure.h"

namespace runner {

namespace {

// Each step of a start (a stop, an install, a removal, net start) is followed by a wait for its
// outcome, which ends as soon as the status shows it and at the latest after this long; then the
// status decides as it is.
constexpr int kOutcomeBoundMs = 3000;
// The last look at a server that settled running only after the bound: it answers at once or not.
constexpr int kLastAnswerCheckMs = 100;

// The wait after a stop, an install or a removal: until the status is one of wanted.
std::string AwaitStatus(Context& ctx, const std::string& serviceName,
                        std::initializer_list<const char*> wanted) {
  return AwaitServiceStatus(ctx, serviceName, kOutcomeBoundMs, [&](const std::string& status, int) {
    return std::find(wanted.begin(), wanted.end(), status) != wanted.end();
  });
}

// The wait after net start: the service has stopped or gone (the start failed), or it runs and its
// server answers (`answered`). A port that answered already before the start proves nothing: the wait
// then runs to its bound, so that a server that fails soon after reporting itself running is still seen.
std::string AwaitStarted(Context& ctx, const std::string& serviceName, int port, bool portWasHeld,
                         bool& answered) {
  answered = false;
  const std::string status =
      AwaitServiceStatus(ctx, serviceName, kOutcomeBoundMs, [&](const std::string& status, int leftMs) {
        if (status == kStatusStopped || status == kStatusFailed) return true;
        answered = status == kStatusRunning && !portWasHeld && ServerAnswers(ctx, serviceName, port, leftMs);
        return answered;
      });
  // A service that was still pending at the bound and settled running afterwards is asked once more.
  if (status == kStatusRunning && !portWasHeld && !answered) {
    answered = ServerAnswers(ctx, serviceName, port, kLastAnswerCheckMs);
  }
  return status;
}

// Whole seconds since the moment `since` of the sleeper's clock, rounded.
int SecondsSince(const Context& ctx, std::int64_t since) {
  return static_cast<int>((ctx.sv.sleeper->SteadyMs() - since + 500) / 1000);
}

int ServicePort(const Context& ctx, const std::string& serviceName) {
  return ServerConfig(ctx, ServerOfService(ctx, serviceName)).Port;
}

// The user may decline; the attempt then fails without starting anything. installed: the service was
// installed again (with its restart on failure).
bool RepairWrongService(Context& ctx, const std::string& serviceName, bool& installed) {
  AppendOutputLine(ctx, Lang(ctx, "message/wrongService", "服务安装路径不正确。"));
  if (!ctx.sv.prompter->AskYesNo(
          Lang(ctx, "message/wrongServiceTip", "服务安装路径不正确。是否重新安装？"))) {
    return false;
  }
  UninstallService(ctx, serviceName);
  AwaitStatus(ctx, serviceName, {kStatusFailed});
  installed = InstallService(ctx, serviceName);
  return true;
}

// The service a start or stop works on, shown as starting or stopping meanwhile; a start that
// failed is remembered until the next start or stop of that service.
enum class Work { Start, Stop };

std::string StartLockFile(const Context& ctx) { return ctx.OsEnvironment.RunnerLocation + "start.lock"; }

// How long a start, stop or removal waits for another process's to end: longer than a start of every
// server with its second attempts takes unless it waits for an answer of its user.
constexpr int kTurnBoundMs = 120000;
constexpr int kTurnPollMs = 100;

template <typename Action>
bool WorkOn(Context& ctx, const std::string& serviceName, Work work, Action action) {
  ctx.run.busyService = serviceName;
  ctx.RunStatusChanged();
  bool done = false;
  try {
    done = action();
  } catch (...) {
    ctx.run.busyService.clear();
    throw;
  }
  ctx.run.busyService.clear();
  std::vector<std::string>& failed = ctx.run.failedStarts;
  failed.erase(std::remove(failed.begin(), failed.end(), serviceName), failed.end());
  std::vector<std::string>& coming = ctx.run.comingUp;
  coming.erase(std::remove(coming.begin(), coming.end(), serviceName), coming.end());
  if (work == Work::Start && !done) failed.push_back(serviceName);
  ctx.RunStatusChanged();
  return done;
}

void AppendLines(Context& ctx, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) AppendOutputLine(ctx, line);
}

// A server's files that its start writes once its port is settled (httpd.conf).
void WritePortFiles(Context& ctx, const ServerEntry& server) {
  for (const ServerFile& file : server.portFiles(ctx)) FixConfigFile(ctx, file.templatePath, file.path);
}

// One attempt to bring the service up; a start that ran and failed leaves its cause in `failure`.
// fileDue: the server's files written at its start are still to be written for this start, which
// happens once its port is settled (the automatic change writes them itself when it moves the port).
bool StartOnce(Context& ctx, const std::string& serviceName, Attempt attempt, bool& fileDue,
               std::optional<StartFailure>& failure) {
  const bool again = attempt == Attempt::Again;
  DebugLog(ctx, "> RestartService", serviceName + ":" + "force ");
  int port = ServicePort(ctx, serviceName);
  std::string status = GetServiceStatus(ctx, serviceName);
  bool silent = false;     // running, but its server did not answer
  bool installed = false;  // installed by this attempt, its restart on failure set with it
  if (status == kStatusRunning) {
    // Stopped first so that the freshly written configuration takes effect.
    StopService(ctx, serviceName);
    // A service that went away meanwhile will not come back by waiting.
    status = AwaitStatus(ctx, serviceName, {kStatusStopped, kStatusFailed});
  } else if (status == kStatusFailed) {
    installed = InstallService(ctx, serviceName);
    status = AwaitStatus(ctx, serviceName, {kStatusStopped});
  }

  if (!checkSevicePath(ctx, serviceName)) {
    if (!RepairWrongService(ctx, serviceName, installed)) return false;
    status = AwaitStatus(ctx, serviceName, {kStatusStopped});
  }

  if (status == kStatusStopped) {
    // A service installed by an older build has no restart on failure until it is set: each start
    // sets it, so a crashed server of such a runtime comes back too.
    if (!installed) SetRestartOnFailure(ctx, serviceName);
    const FormatArgs args = {serviceName, std::to_string(port)};
    AppendOutputLine(
        ctx, again ? LangFormat(ctx, "message/startingServiceAgain", "再次尝试启动服务：%s(P%s)...", args)
                   : LangFormat(ctx, "message/startingService", "正在启动服务：%s(P%s)...", args));
    const int before = port;
    port = ChangePort(ctx, serviceName, again ? PortChange::Forced : PortChange::IfTaken);
    if (const ServerEntry& server = ServerEntryOfService(ctx, serviceName); server.writtenAtItsStart) {
      if (fileDue && port == before) WritePortFiles(ctx, server);
      fileDue = false;
    }
    // What the log held before this start is not this start's cause.
    const std::uintmax_t logFrom = FileSizeNow(ErrorLogFile(ctx, serviceName));
    const bool portWasHeld = Held(PortStateOf(ctx, port));
    const std::int64_t startedAt = ctx.sv.sleeper->SteadyMs();
    bool answered = false;
    {
      const ShownWait waiting(ctx, WaitKind::ServiceStart, serviceName, port);
      ExecuteCommands(ctx, NetStartCommand(serviceName), Wait::No, Window::Hidden);
      status = AwaitStarted(ctx, serviceName, port, portWasHeld, answered);
    }
    // A service that runs while its server has not answered at its port is not started: nobody can
    // use it yet, and it may never come up.
    silent = status == kStatusRunning && !portWasHeld && !answered;
    if (status != kStatusRunning || silent) {
      AppendOutput(ctx, Lang(ctx, "message/failed", "失败。"));
      failure = silent ? NoAnswerCause(ctx, serviceName, port, SecondsSince(ctx, startedAt), logFrom)
                       : StartFailureCause(ctx, serviceName, port, logFrom);
    } else {
      AppendOutputLine(ctx, LangFormat(ctx, "message/startedService", "成功启动服务，端口号为：%s",
                                       {std::to_string(port)}));
    }
  }

  const bool result = status == kStatusRunning && !silent;
  DebugLog(ctx, "  RestartService Result: " + BoolToText(result), kNoValue);
  return result;
}

// The second attempt only where it can turn out otherwise; a cause is said once, and the same cause
// again in one line. `explained`: a cause was shown, which tells more than "try again later".
bool StartWithRetry(Context& ctx, const std::string& serviceName, bool& explained, bool& fileDue) {
  return WorkOn(ctx, serviceName, Work::Start, [&] {
    std::optional<StartFailure> first;
    if (StartOnce(ctx, serviceName, Attempt::First, fileDue, first)) return true;
    if (first) {
      explained = true;
      AppendLines(ctx, first->lines);
      if (!SecondStartCanHelp(ctx, *first)) return false;
    }
    std::optional<StartFailure> second;
    const bool started = StartOnce(ctx, serviceName, Attempt::Again, fileDue, second);
    if (second) {
      explained = true;
      if (first && second->lines == first->lines) {
        AppendOutputLine(ctx, Lang(ctx, "message/sameCause", "原因同上。"));
      } else {
        AppendLines(ctx, second->lines);
      }
    }
    return started;
  });
}

bool StopOne(Context& ctx, const std::string& serviceName) {
  return WorkOn(ctx, serviceName, Work::Stop, [&] { return StopService(ctx, serviceName); });
}

// Whom Apache serves from this start on, with its certificate and the firewall rule when it serves
// other computers.
void PrepareNetwork(Context& ctx) {
  const bool serve = NetworkWanted(ctx);
  ctx.ApacheConfig.ServeNetwork = serve;
  ctx.ApacheConfig.NetworkHost = serve ? GetLocalIP(ctx) : std::string();
  if (ctx.UserConfiguration.ServeNetwork && !serve) {
    AppendOutputLine(ctx, NetworkRefusal(ctx, true));
  }
  if (serve) PrepareCertificates(ctx);
  SyncFirewallRule(ctx, serve ? FirewallRule::Open : FirewallRule::Removed);
}

}  // namespace

// As its entry says it answers.
bool ServerAnswers(Context& ctx, const std::string& serviceName, int port, int timeoutMs) {
  const AnswerSign sign = ServerEntryOfService(ctx, serviceName).answer;
  ShowWaitAs(ctx, WaitKind::Answer);
  return ctx.sv.prober->Answers(port, sign, timeoutMs, [&ctx] { ctx.Idle(); });
}

StartTurn TakeStartTurn(Context& ctx) {
  StartTurn turn;
  if (ctx.sv.locker == nullptr) return turn;
  const std::string path = StartLockFile(ctx);
  try {
    // A look holds the lock only for an instant: a few quick tries pass it unannounced.
    constexpr int kQuietTries = 5;
    for (int i = 0; i < kQuietTries; ++i) {
      if ((turn.held = ctx.sv.locker->TryLock(path))) return turn;
      Pause(ctx, kIdleWakeMs);
    }
    AppendOutputLine(
        ctx,
        LangFormat(ctx, "message/waitOtherStart",
                   "另一个进程（面板或 runnerctl）正在启动或停止服务，它持有 %s。正在等待它结束……", {path}));
    turn.wait = TurnWait::Waited;
    for (const std::int64_t deadline = ctx.sv.sleeper->SteadyMs() + kTurnBoundMs;
         ctx.sv.sleeper->SteadyMs() < deadline;) {
      Pause(ctx, kTurnPollMs);
      if ((turn.held = ctx.sv.locker->TryLock(path))) return turn;
    }
  } catch (const std::exception& e) {
    // A lock that cannot be had at all never holds up the work.
    DebugLog(ctx, "> TakeStartTurn", e.what());
    return turn;
  }
  turn.wait = TurnWait::Refused;
  AppendOutputLine(ctx, LangFormat(ctx, "message/otherStartHolds",
                                   "另一个进程仍在启动或停止服务，它持有 %s。什么都没有更改。请等它结束，"
                                   "或关闭它（另一个面板或 runnerctl），然后重试。",
                                   {path}));
  return turn;
}

bool StartUnderWayElsewhere(Context& ctx) {
  if (ctx.sv.locker == nullptr) return false;
  try {
    return ctx.sv.locker->TryLock(StartLockFile(ctx)) == nullptr;
  } catch (const std::exception& e) {
    DebugLog(ctx, "> StartUnderWayElsewhere", e.what());
    return false;
  }
}

bool RestartService(Context& ctx, const std::string& serviceName, Attempt attempt) {
  std::optional<StartFailure> failure;
  bool fileDue = false;  // the caller has written what it changed
  const bool started = StartOnce(ctx, serviceName, attempt, fileDue, failure);
  if (failure) AppendLines(ctx, failure->lines);
  return started;
}

bool StartServers(Context& ctx) {
  AppendOutputLine(ctx, "");
  AppendOutputLine(ctx, Lang(ctx, "message/starting", "正在启动......"));
  // The saved ports apply now, also to a server that runs: it is restarted on its new configuration.
  SettlePortsInUse(ctx, PortsFor::Start);
  PrepareNetwork(ctx);
  // httpd.conf follows once Apache's port is settled, so one start writes it once.
  FixConfigFiles(ctx, ApacheFile::AtApachesStart);
  AppendOutputLine(ctx, Lang(ctx, "message/applyServerConfig", "已应用服务器配置。"));

  // In the table's order, Apache first: a server that does not start leaves the ones after it untouched.
  bool explained = false;
  bool result = true;
  for (const ServerEntry& server : ctx.servers) {
    bool fileDue = true;
    result = StartWithRetry(ctx, ServerConfig(ctx, server.role).ServiceName, explained, fileDue);
    if (!result) break;
  }
  if (result) {
    ReportRunning(ctx);
    RecoverMySqlPasswordChange(ctx);  // one a killed process left while the server was stopped
    CheckWeakMySqlPassword(ctx);
  } else {
    ReportServiceRefusal(ctx);
    AppendOutputLine(ctx, explained ? Lang(ctx, "message/failedSeeCause", "启动失败，原因见上。")
                                    : Lang(ctx, "message/failedAndTry", "启动失败，请稍后重试。"));
  }
  return result;
}

bool StopServers(Context& ctx) {
  AppendOutputLine(ctx, "");
  AppendOutputLine(ctx, Lang(ctx, "message/stoping", "正在停止......"));
  // In the table's order; a service that does not stop leaves the ones after it running.
  bool result = true;
  for (const ServerEntry& server : ctx.servers) {
    result = StopOne(ctx, ServerConfig(ctx, server.role).ServiceName);
    if (!result) break;
  }
  if (!result) ReportServiceRefusal(ctx);
  return result;
}

void ReportRunning(Context& ctx) {
  AppendOutputLine(ctx, LangFormat(ctx, "message/isRunning", "%s正在运行，点击“访问”按钮来使用。",
                                   {ctx.ProductConfig.Title}));
  AppendOutputLine(
      ctx, LangFormat(ctx, "message/browserAddress", "你也可以直接在浏览器访问：%s", {ProductAddress(ctx)}));
  const std::string colleagues = ColleagueAddress(ctx);
  if (colleagues.empty()) return;
  AppendOutputLine(ctx,
                   LangFormat(ctx, "message/colleagueAddress", "其他电脑上的同事请访问：%s", {colleagues}));
  AppendOutputLine(
      ctx, LangFormat(ctx, "message/trustAuthority", "同事的浏览器需先信任本运行环境的证书颁发机构：%s",
                      {ctx.ApacheConfig.CaCertificateFile}));
}

}  // namespace runner
