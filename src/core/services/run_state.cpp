/*
 * Turns a run state into button captions and enabled flags, and carries out the three clicks that
 * change that state. Each click first shows a transitional look, then makes the server call, then
 * renders and returns the settled state, so the caller's callbacks draw both ends of the action.
 */
#include "core/services/run_state.h"

#include "core/output/output.h"
#include "core/services/service_control.h"
#include "core/services/start_stop.h"

namespace runner {

ButtonsView RenderRunState(const Context& ctx, RunState state) {
  ButtonsView view;
  // Stopping still counts as up: visiting stays enabled and the run caption reads as when running,
  // while run and stop are both disabled until the stop has ended.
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

RunState RunClicked(Context& ctx, const RenderFn& render) {
  render(RunState::Starting);
  const RunState state = StartServers(ctx) ? RunState::Running : RunState::Stopped;
  render(state);
  return state;
}

RunState StopClicked(Context& ctx, const RenderFn& render) {
  render(RunState::Stopping);
  // A partial stop leaves the stop button as the only way on.
  const RunState state = StopServers(ctx) ? RunState::Stopped : RunState::Running;
  render(state);
  return state;
}

RunState UninstallClicked(Context& ctx, const std::function<void()>& enterBusy, const RenderFn& render) {
  enterBusy();
  // The callback is optional; an unset one is skipped.
  if (ctx.onAuthInfoChanged) ctx.onAuthInfoChanged();
  AppendOutputLine(ctx, "");
  UninstallServices(ctx);
  // Whatever the removals gave, the panel offers a fresh start.
  render(RunState::Stopped);
  return RunState::Stopped;
}

}  // namespace runner
