#pragma once
// The run state of the panel and how the three main buttons show it.
#include <functional>
#include <string>

#include "core/context.h"

namespace runner {

enum class RunState { Stopped, Starting, Running, Stopping };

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

using RenderFn = std::function<void(RunState)>;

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
