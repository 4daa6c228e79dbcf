#pragma once
// The run state of the panel and how the three main buttons show it.
#include <functional>
#include <string>
#include <vector>

#include "core/base/context.h"
#include "core/config/servers.h"

namespace runner {

struct ButtonsView {
  bool runEnabled = true;
  std::string runCaption;
  bool visitEnabled = false;
  bool stopEnabled = false;
  std::string stopCaption;
  bool busy = false;          // hourglass
  bool keepCaptions = false;  // the captions stay as they are shown (a removal under way)
};

// Captions looked up now, so a state entered after a language change shows the new language.
ButtonsView RenderRunState(const Context& ctx, RunState state);
// The buttons as the run is now (ctx.run): a removal under way keeps the start button disabled and
// shows the hourglass, whatever the state. Stopped while a service of ours still runs (a start that
// got Apache up but not MySQL, a stop that stopped one of them) offers the stop beside the start.
ButtonsView CurrentButtons(const Context& ctx);

// The whole stack at a glance, as the tray icon shows it.
enum class StackState { Stopped, Partial, Running };
StackState StackStateOf(const Context& ctx);
// The tray icon's look: changing while a start, stop or removal runs, else the stack's state.
enum class StackLook { Stopped, Changing, Running, Partial };
StackLook StackLookOf(const Context& ctx);

// One server as the status bar and the tray show it.
enum class ServerState { Running, Stopped, Starting, Stopping, Failed, NotInstalled, Unknown };
ServerState ServerStateOf(const Context& ctx, const std::string& serviceName);

// One server's line of the status: its state with its port, and for a server given a port it does not
// listen on yet, the sentence that says so (the port dialog's).
struct ServerStatusLine {
  ServerRole role = ServerRole::Apache;
  std::string line;
  std::string note;
};

// The state at a glance: each server's line in the table's order, the product's address while running
// (never with the account), and whether a start, stop or removal is under way.
struct StatusView {
  std::vector<ServerStatusLine> servers;
  // The line of one server.
  const ServerStatusLine& Of(ServerRole role) const;
  std::string address;
  std::string colleagueAddress;      // while running and serving other computers: theirs, else empty
  std::string colleagueCopyCaption;  // the link that copies it, with colleagueAddress
  bool busy = false;
  std::string waiting;  // what the step under way waits for and for how long, while it waits
};

// The question a close asks while a start, stop or removal runs: whether the window closes once it is
// over (the services are left as the action leaves them).
std::string CloseWhileBusyText(const Context& ctx);
// "Waiting for MySQL to answer on port 3306… 4 s"; empty while nothing waits.
std::string WaitText(const Context& ctx);
StatusView ComputeStatusView(const Context& ctx);
// The tray menu's actions: offered only while no action runs, each in the state where its button is.
struct TrayActionsView {
  std::string openCaption;
  std::string startCaption;
  bool startEnabled = false;
  std::string stopCaption;
  bool stopEnabled = false;
  bool visitEnabled = false;
};
TrayActionsView ComputeTrayActions(const Context& ctx);

// The tray icon's tooltip: the window title, then the status lines.
std::string StatusTooltip(const Context& ctx, const std::string& title);

// Whether the servers whose services run answer at their ports: a service that runs counts as up only
// once its server has answered, in every process that looks, as the start that waited for it says.
// Asked for a service not among runningBefore (those seen running and answering at the last look) and,
// while it has not answered, at every look; one that does not answer within timeoutMs reads as coming
// up (ctx.run.comingUp) while another process of the runtime is starting a service, else as a failed
// start (ctx.run.failedStarts); one that answers now is neither.
void LookWhetherServersAnswer(Context& ctx, const std::vector<std::string>& runningBefore, int timeoutMs);

// What runnerctl, another program or the service manager changed behind this run, read again between
// actions: both services' states, the settings and from them the ports in use. The run state follows
// the services (Running while both run and their servers have answered, else Stopped). Asked without the
// window's pump, so no input that arrives meanwhile is dropped. Does nothing while an action runs. Raises
// runStatusChanged, and authInfoChanged for the access settings, only when something changed; true then.
bool RereadRunState(Context& ctx);

// The actions that move the run state. Each keeps ctx.run in step and raises ctx.runStatusChanged at
// every change, so the window and runnerctl render the state they observe and keep no copy.
//
// ButtonRunClick: Starting, StartServers, then Running or Stopped. Returns the final state. An error
// from below puts the panel back in Stopped (so the start is offered again) and propagates. Start,
// stop and removal each hold the turn (TakeStartTurn) for their length: after waiting for another
// process's, a start finds the services as that left them and starts only what does not run yet; a
// turn refused changes nothing.
RunState RunClicked(Context& ctx);
// A start asked for where the button cannot say whether there is one to make (runnerctl): with both
// services running already, the user reads so and nothing runs (Running); else RunClicked.
RunState StartUnlessRunning(Context& ctx);
// ButtonStopClick: Stopping, StopServers, then Running when both services still run, else Stopped
// (with the stop still offered for one that runs). An error: Running.
RunState StopClicked(Context& ctx);
// MenuItemUninstallServiceClick: busy with the start button disabled, the access row refreshed, an
// empty line, UninstallServices, then Stopped whatever the removals gave. Returns whether neither
// service is registered any more (every removal ends with a status query of its service).
bool UninstallClicked(Context& ctx);
// Before the panel's removal command: each service is asked for its state now, and while one runs the
// user is asked first whether to stop and remove them. True when nothing runs or the answer is Yes.
bool ConfirmUninstall(Context& ctx);

}  // namespace runner
