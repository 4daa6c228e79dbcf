#pragma once
// The run state of the panel and how the three main buttons show it.
#include <functional>
#include <string>

#include "core/context.h"

namespace runner {

struct ButtonsView {
  bool runEnabled = true;
  std::string runCaption;
  bool visitEnabled = false;
  bool stopEnabled = false;
  std::string stopCaption;
  bool busy = false;  // hourglass
};

// Captions looked up now, so a state entered after a language change shows the new language.
ButtonsView RenderRunState(const Context& ctx, RunState state);

// One server as the status bar and the tray show it.
enum class ServerState { Running, Stopped, Starting, Stopping, Failed, NotInstalled, Unknown };
ServerState ServerStateOf(const Context& ctx, const std::string& serviceName);

// The state at a glance: each server's state with its port, the product's address while running (never
// with the account), and whether a start, stop or removal is under way.
struct StatusView {
  std::string apache;
  std::string mysql;
  std::string address;
  bool busy = false;
};
StatusView ComputeStatusView(const Context& ctx);
// The tray icon's tooltip: the window title, then the status lines.
std::string StatusTooltip(const Context& ctx, const std::string& title);

using RenderFn = std::function<void(RunState)>;

// Each of these keeps ctx.run.state in step with what it renders.
// ButtonRunClick: Starting, StartServers, then Running or Stopped. Returns the final state. An error
// from below leaves the Starting state rendered and propagates.
RunState RunClicked(Context& ctx, const RenderFn& render);
// ButtonStopClick: Stopping, StopServers, then Stopped or Running.
RunState StopClicked(Context& ctx, const RenderFn& render);
// MenuItemUninstallServiceClick after the window refreshed its access row: busy with start disabled
// (rendered as Starting-without-caption-change by the caller), an empty line, UninstallServices, then
// Stopped whatever the removals gave.
RunState UninstallClicked(Context& ctx, const std::function<void()>& enterBusy, const RenderFn& render);

}  // namespace runner
