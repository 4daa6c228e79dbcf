#include "core/start/run_state.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/base/output.h"
#include "core/config/servers.h"
#include "core/config/settings.h"
#include "core/i18n/catalog.h"
#include "core/links/links.h"
#include "core/network/network.h"
#include "core/ports/port_rules.h"
#include "core/services/service_control.h"
#include "core/services/service_query.h"
#include "core/start/start_stop.h"
#include "core/util/error.h"

namespace runner {

// Works from the given state, not from the service statuses, so ComputeTrayActions can also ask
// for the captions of a state that is not current.
ButtonsView RenderRunState(const Context& ctx, RunState state) {
  ButtonsView view;
  // Stopping counts as up: visit stays enabled and the run caption still says running, while
  // Starting leaves visit disabled and the stop caption at stopped.
  const bool up = state == RunState::Running || state == RunState::Stopping;
  view.busy = state == RunState::Starting || state == RunState::Stopping;

  view.runEnabled = state == RunState::Stopped;
  if (state == RunState::Stopped) {
    view.runCaption = Lang(ctx, "UI/startQuarno", "启动") + ctx.ProductConfig.Title;
  } else if (state == RunState::Starting) {
    view.runCaption = Lang(ctx, "UI/starting", "正在启动");
  } else {
    view.runCaption = Lang(ctx, "UI/running", "正在运行");
  }

  view.visitEnabled = up;
  view.stopEnabled = state == RunState::Running;
  if (!up) {
    view.stopCaption = Lang(ctx, "UI/stopped", "已停止");
  } else if (state == RunState::Running) {
    view.stopCaption = Lang(ctx, "UI/stop", "停止");
  } else {
    view.stopCaption = Lang(ctx, "UI/stopping", "正在停止");
  }
  return view;
}

namespace {

// A service that runs counts as up unless its server has not answered: its last start failed, or
// another process's start of it is still under way.
bool Up(const Context& ctx, const ServerConfigRecord& server) {
  const auto listed = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), server.ServiceName) != names.end();
  };
  return server.Status == kStatusRunning && !listed(ctx.run.failedStarts) && !listed(ctx.run.comingUp);
}

}  // namespace

StackState StackStateOf(const Context& ctx) {
  const auto up = [&](const ServerEntry& server) { return Up(ctx, ServerConfig(ctx, server.role)); };
  const auto& servers = ctx.servers;
  if (std::all_of(servers.begin(), servers.end(), up)) return StackState::Running;
  return std::any_of(servers.begin(), servers.end(), up) ? StackState::Partial : StackState::Stopped;
}

StackLook StackLookOf(const Context& ctx) {
  if (ctx.run.removing || ctx.run.state == RunState::Starting || ctx.run.state == RunState::Stopping) {
    return StackLook::Changing;
  }
  switch (StackStateOf(ctx)) {
    case StackState::Running:
      return StackLook::Running;
    case StackState::Partial:
      return StackLook::Partial;
    case StackState::Stopped:
      break;
  }
  return StackLook::Stopped;
}

ButtonsView CurrentButtons(const Context& ctx) {
  ButtonsView view = RenderRunState(ctx, ctx.run.state);
  if (ctx.run.state == RunState::Stopped && !ctx.run.removing && AnyServiceRunning(ctx)) {
    view.stopEnabled = true;
    view.stopCaption = Lang(ctx, "UI/stop", "停止");
  }
  if (ctx.run.removing) {
    view.runEnabled = false;
    view.busy = true;
    view.keepCaptions = true;
  }
  return view;
}

namespace {

// The state is stored before the notification because observers read ctx.run and are not handed
// the new value.
void Enter(Context& ctx, RunState state) {
  ctx.run.state = state;
  ctx.RunStatusChanged();
}

// An error in the middle of an action leaves the services in a state nobody knows; the panel then
// offers the action again (onError) rather than staying busy, and the error goes on to be shown.
// A server that does not run any more takes the port saved for it, which its next start uses.
template <typename Action>
RunState Run(Context& ctx, RunState during, RunState onError, Action action) {
  Enter(ctx, during);
  RunState after = onError;
  try {
    after = action();
  } catch (...) {
    SettlePortsInUse(ctx, PortsFor::Look);
    Enter(ctx, onError);
    throw;
  }
  SettlePortsInUse(ctx, PortsFor::Look);
  Enter(ctx, after);
  return after;
}

// A server that has not answered is asked briefly at each look behind the run, which must never hold
// the window for long.
constexpr int kRereadAnswerMs = 250;

// Running only while all run: a half-stopped stack shows Stopped with the stop still offered.
RunState StateOfServices(const Context& ctx) {
  return StackStateOf(ctx) == StackState::Running ? RunState::Running : RunState::Stopped;
}

}  // namespace

namespace {

// What a look behind the run compares: what the window shows of the services and the settings.
struct Seen {
  struct Server {
    std::string status;
    int port = 0;
    int savedPort = 0;
    bool operator==(const Server&) const = default;
  };
  std::vector<Server> servers;
  UserConfigurationRecord user;
  RunState state = RunState::Stopped;
  std::vector<std::string> failed;
  std::vector<std::string> comingUp;

  static Seen Of(const Context& ctx) {
    Seen seen{{}, ctx.UserConfiguration, ctx.run.state, ctx.run.failedStarts, ctx.run.comingUp};
    for (const ServerEntry& server : ctx.servers) {
      const ServerConfigRecord& record = ServerConfig(ctx, server.role);
      seen.servers.push_back({record.Status, record.Port, SavedPort(ctx, server.role)});
    }
    return seen;
  }
  bool SameRun(const Seen& o) const {
    return servers == o.servers && state == o.state && failed == o.failed && comingUp == o.comingUp;
  }
  bool SameAccess(const Seen& o) const {
    return user.EnableApacheAuth == o.user.EnableApacheAuth &&
           user.ApacheAuthAccount == o.user.ApacheAuthAccount &&
           user.ApacheAuthPassword == o.user.ApacheAuthPassword;
  }
};

// The window's pump left out for the length of a look.
class WithoutPump {
 public:
  explicit WithoutPump(Context& ctx) : ctx_(ctx), pump_(std::exchange(ctx.sv.pump, nullptr)) {}
  ~WithoutPump() { ctx_.sv.pump = pump_; }
  WithoutPump(const WithoutPump&) = delete;
  WithoutPump& operator=(const WithoutPump&) = delete;

 private:
  Context& ctx_;
  UiPump* pump_;
};

}  // namespace

void LookWhetherServersAnswer(Context& ctx, const std::vector<std::string>& runningBefore, int timeoutMs) {
  std::vector<std::string>& failed = ctx.run.failedStarts;
  std::vector<std::string>& coming = ctx.run.comingUp;
  const auto among = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  const auto drop = [](std::vector<std::string>& names, const std::string& name) {
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
  };
  for (const ServerEntry& entry : ctx.servers) {
    const ServerConfigRecord& server = ServerConfig(ctx, entry.role);
    const std::string& name = server.ServiceName;
    if (server.Status != kStatusRunning) {
      drop(coming, name);  // whatever became of that start, the service shows it now
      continue;
    }
    const bool silent = among(failed, name) || among(coming, name);
    if (among(runningBefore, name) && !silent) continue;
    if (ServerAnswers(ctx, name, server.Port, timeoutMs)) {
      drop(failed, name);
      drop(coming, name);
      continue;
    }
    // Not answering while another process still starts it is a server coming up; with no start
    // under way it is a start that failed.
    const bool underWay = StartUnderWayElsewhere(ctx);
    drop(underWay ? failed : coming, name);
    std::vector<std::string>& now = underWay ? coming : failed;
    if (!among(now, name)) now.push_back(name);
  }
}

bool RereadRunState(Context& ctx) {
  const RunState state = ctx.run.state;
  if ((state != RunState::Stopped && state != RunState::Running) || ctx.run.removing ||
      !ctx.run.busyService.empty() || ctx.settings.released || !ctx.settings.loaded)
    return false;
  const Seen before = Seen::Of(ctx);
  {
    WithoutPump quiet(ctx);
    QueryServiceStates(ctx);
  }
  try {
    RefreshConfig(ctx);
  } catch (const std::exception& e) {
    // A settings file that cannot be read now is reported by the next action that needs it.
    DebugLog(ctx, "> RereadRunState", e.what());
  }
  SettlePortsInUse(ctx, PortsFor::Look);
  std::vector<std::string> runningBefore;
  for (std::size_t i = 0; i < ctx.servers.size() && i < before.servers.size(); ++i) {
    if (before.servers[i].status == kStatusRunning)
      runningBefore.push_back(ServerConfig(ctx, ctx.servers[i].role).ServiceName);
  }
  LookWhetherServersAnswer(ctx, runningBefore, kRereadAnswerMs);
  ctx.run.state = StateOfServices(ctx);
  const Seen after = Seen::Of(ctx);
  const bool runChanged = !before.SameRun(after);
  const bool accessChanged = !before.SameAccess(after);
  if (accessChanged) ctx.authInfoChanged();
  if (runChanged) ctx.RunStatusChanged();
  return runChanged || accessChanged;
}

namespace {

// The start, after another process's start, stop or removal if one was under way: started or stopped
// by it meanwhile, the services are looked at again first, and ones that all run now are not started
// again (toldRunning tells the user so).
template <typename ToldRunning>
RunState StartInTurn(Context& ctx, ToldRunning toldRunning) {
  return Run(ctx, RunState::Starting, RunState::Stopped, [&] {
    const StartTurn turn = TakeStartTurn(ctx);
    if (turn.wait == TurnWait::Refused) return StateOfServices(ctx);
    if (turn.wait == TurnWait::Waited) {
      QueryServiceStates(ctx);
      LookWhetherServersAnswer(ctx, {}, kRereadAnswerMs);
      if (StateOfServices(ctx) == RunState::Running) {
        toldRunning();
        return RunState::Running;
      }
    }
    return StartServers(ctx) ? RunState::Running : RunState::Stopped;
  });
}

}  // namespace

RunState RunClicked(Context& ctx) {
  return StartInTurn(ctx, [&] { ReportRunning(ctx); });
}

RunState StartUnlessRunning(Context& ctx) {
  const auto alreadyRunning = [&] {
    ctx.sv.prompter->ShowMessage(Lang(ctx, "message/cliAlreadyRunning", "两个服务都已在运行。"));
  };
  if (ctx.run.state == RunState::Running) {
    alreadyRunning();
    return RunState::Running;
  }
  return StartInTurn(ctx, alreadyRunning);
}

// A stop, like a removal, waits for another process's start to end rather than undo it halfway.
RunState StopClicked(Context& ctx) {
  return Run(ctx, RunState::Stopping, RunState::Running, [&] {
    const StartTurn turn = TakeStartTurn(ctx);
    if (turn.wait == TurnWait::Refused) return StateOfServices(ctx);
    return StopServers(ctx) ? RunState::Stopped : StateOfServices(ctx);
  });
}

bool UninstallClicked(Context& ctx) {
  ctx.run.removing = true;
  ctx.RunStatusChanged();
  try {
    ctx.authInfoChanged();
    AppendOutputLine(ctx, "");
    const StartTurn turn = TakeStartTurn(ctx);
    if (turn.wait == TurnWait::Refused) {
      ctx.run.removing = false;
      Enter(ctx, StateOfServices(ctx));
      return false;
    }
    UninstallServices(ctx);
    SyncFirewallRule(ctx, FirewallRule::Removed);  // nothing is left listening behind it
  } catch (...) {
    ctx.run.removing = false;
    Enter(ctx, RunState::Stopped);
    throw;
  }
  ctx.run.removing = false;
  ctx.run.failedStarts.clear();
  ctx.run.comingUp.clear();
  SettlePortsInUse(ctx, PortsFor::Look);
  // Whatever the removals gave, the panel offers a fresh start.
  Enter(ctx, RunState::Stopped);
  return std::all_of(ctx.servers.begin(), ctx.servers.end(), [&](const ServerEntry& server) {
    return ServerConfig(ctx, server.role).Status == kStatusFailed;
  });
}

bool ConfirmUninstall(Context& ctx) {
  for (const ServerEntry& server : ctx.servers)
    GetServiceStatus(ctx, ServerConfig(ctx, server.role).ServiceName);
  if (!AnyServiceRunning(ctx)) return true;
  return ctx.sv.prompter->AskYesNo(
      Lang(ctx, "message/uninstallRunningTip",
           "服务正在运行。卸载服务会先停止它们，网站和数据库将无法访问。确定要卸载服务吗？"));
}

ServerState ServerStateOf(const Context& ctx, const std::string& serviceName) {
  const std::string& status = ServerConfig(ctx, ServerOfService(ctx, serviceName)).Status;
  if (ctx.run.busyService == serviceName) {
    if (ctx.run.state == RunState::Starting) return ServerState::Starting;
    if (ctx.run.state == RunState::Stopping) return ServerState::Stopping;
  }
  // A start that failed is shown until the next start or stop, also while the service runs: a server
  // that did not answer when its start was over is not taken for running until it answers a look.
  const auto& failed = ctx.run.failedStarts;
  if (std::find(failed.begin(), failed.end(), serviceName) != failed.end()) return ServerState::Failed;
  // Another process's start under way: its server has not answered yet.
  const auto& coming = ctx.run.comingUp;
  if (std::find(coming.begin(), coming.end(), serviceName) != coming.end()) return ServerState::Starting;
  if (status == kStatusRunning) return ServerState::Running;
  if (status == kStatusStopped) return ServerState::Stopped;
  if (status == kStatusFailed) return ServerState::NotInstalled;
  return ServerState::Unknown;
}

namespace {

std::string StateText(const Context& ctx, ServerState state) {
  switch (state) {
    case ServerState::Running:
      return Lang(ctx, "ui/stateRunning", "运行中");
    case ServerState::Stopped:
      return Lang(ctx, "ui/stateStopped", "已停止");
    case ServerState::Starting:
      return Lang(ctx, "ui/stateStarting", "正在启动");
    case ServerState::Stopping:
      return Lang(ctx, "ui/stateStopping", "正在停止");
    case ServerState::Failed:
      return Lang(ctx, "ui/stateFailed", "启动失败");
    case ServerState::NotInstalled:
      return Lang(ctx, "ui/stateNotInstalled", "未安装");
    case ServerState::Unknown:
      // Leaving the switch rather than using a default label lets the compiler warn about a new
      // state without a case, which would get the unknown text.
      break;
  }
  return Lang(ctx, "ui/stateUnknown", "状态未知");
}

// The port before the state, so the line keeps its place while the state changes; a port saved while
// the server runs is shown after the one it listens on, as pending ("80→8080"; the note says it in words).
std::string ServerLine(const Context& ctx, const ServerEntry& entry) {
  const ServerRole role = entry.role;
  const std::string& name = entry.name;
  const ServerConfigRecord& server = ServerConfig(ctx, role);
  const std::string state = StateText(ctx, ServerStateOf(ctx, server.ServiceName));
  if (const int pending = PendingPort(ctx, role); pending != 0) {
    return LangFormat(ctx, "ui/serverStatePending", "%s（%s→%s）：%s",
                      {name, std::to_string(server.Port), std::to_string(pending), state});
  }
  return LangFormat(ctx, "ui/serverState", "%s（%s）：%s", {name, std::to_string(server.Port), state});
}

}  // namespace

std::string CloseWhileBusyText(const Context& ctx) {
  if (ctx.run.removing) {
    return Lang(ctx, "message/closeWhileRemoving",
                "正在卸载服务。卸载结束后关闭窗口吗？选择“否”则窗口保持打开。");
  }
  if (ctx.run.state == RunState::Stopping) {
    return Lang(ctx, "message/closeWhileStopping",
                "正在停止服务。停止结束后关闭窗口吗？选择“否”则窗口保持打开。");
  }
  return LangFormat(ctx, "message/closeWhileStarting",
                    "正在启动%s：Apache 和 MySQL 会继续启动。启动结束后关闭窗口吗？服务会在后台继续运行；"
                    "选择“否”则窗口保持打开。",
                    {ctx.ProductConfig.Title});
}

std::string WaitText(const Context& ctx) {
  const WaitStatus& wait = ctx.run.wait;
  if (wait.kind == WaitKind::None) return {};
  const std::string& server = ServerEntryOfService(ctx, wait.serviceName).name;
  const std::int64_t now = ctx.sv.sleeper != nullptr ? ctx.sv.sleeper->SteadyMs() : wait.sinceMs;
  const std::string seconds = std::to_string(std::max<std::int64_t>(0, now - wait.sinceMs) / 1000);
  switch (wait.kind) {
    case WaitKind::ServiceStart:
      return LangFormat(ctx, "ui/waitServiceStart", "等待 %s 服务启动… %s 秒", {server, seconds});
    case WaitKind::Answer:
      return LangFormat(ctx, "ui/waitAnswer", "等待 %s 在端口 %s 应答… %s 秒",
                        {server, std::to_string(wait.port), seconds});
    case WaitKind::ServiceStop:
      return LangFormat(ctx, "ui/waitServiceStop", "等待 %s 服务停止… %s 秒", {server, seconds});
    case WaitKind::None:
      break;
  }
  return {};
}

StatusView ComputeStatusView(const Context& ctx) {
  StatusView view;
  for (const ServerEntry& server : ctx.servers)
    view.servers.push_back({server.role, ServerLine(ctx, server), PendingPortNote(ctx, server.role)});
  if (ctx.run.state == RunState::Running) {
    view.address = ProductAddress(ctx);
    view.colleagueAddress = ColleagueAddress(ctx);
    if (!view.colleagueAddress.empty())
      view.colleagueCopyCaption = Lang(ctx, "ui/copyColleagueLink", "复制同事访问地址");
  }
  view.busy = ctx.run.removing || ctx.run.state == RunState::Starting || ctx.run.state == RunState::Stopping;
  view.waiting = WaitText(ctx);
  return view;
}

const ServerStatusLine& StatusView::Of(ServerRole role) const {
  for (const ServerStatusLine& server : servers) {
    if (server.role == role) return server;
  }
  throw RunnerError("No status line of server role " + std::to_string(static_cast<int>(role)) + ".");
}

TrayActionsView ComputeTrayActions(const Context& ctx) {
  const bool idle = !ComputeStatusView(ctx).busy;
  TrayActionsView view;
  view.openCaption = Lang(ctx, "ui/trayOpen", "打开主窗口");
  // Captions come from fixed states, so the entries read as start and stop even while the buttons
  // show a transitional caption.
  view.startCaption = RenderRunState(ctx, RunState::Stopped).runCaption;
  view.startEnabled = idle && ctx.run.state == RunState::Stopped;
  view.stopCaption = RenderRunState(ctx, RunState::Running).stopCaption;
  // Taken from CurrentButtons rather than from the state, so a half-stopped stack can be stopped
  // from the tray too; idle rules this out during a removal.
  view.stopEnabled = idle && CurrentButtons(ctx).stopEnabled;
  view.visitEnabled = idle && ctx.run.state == RunState::Running;
  return view;
}

std::string StatusTooltip(const Context& ctx, const std::string& title) {
  const StatusView view = ComputeStatusView(ctx);
  std::string tip = title;
  for (const ServerStatusLine& server : view.servers) tip += "\n" + server.line;
  if (!view.address.empty()) tip += "\n" + view.address;
  if (!view.waiting.empty()) tip += "\n" + view.waiting;
  if (!view.colleagueAddress.empty()) tip += "\n" + view.colleagueAddress;
  return tip;
}

}  // namespace runner
