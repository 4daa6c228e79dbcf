#include "core/lifecycle/startup.h"

#include <exception>
#include <string>

#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/config/servers.h"
#include "core/config/settings.h"
#include "core/i18n/catalog.h"
#include "core/lifecycle/runtime_init.h"
#include "core/lifecycle/version.h"
#include "core/services/prereq.h"
#include "core/services/service_query.h"
#include "core/start/run_state.h"
#include "core/util/error.h"
#include "platform/files.h"

namespace runner {

namespace {

// A server that runs answers at once; one look at start-up gives a busy machine a second for it.
constexpr int kStartupAnswerMs = 1000;

// The install-path and prerequisite checks; false when the program must end.
bool CheckPrerequisites(Context& ctx) {
  Prompter& prompter = *ctx.sv.prompter;
  if (!CheckAppLocation(ctx.OsEnvironment.Location)) {
    prompter.ShowMessage(
        Lang(ctx, "message/wrongAppLocationPath",
             "无法安装启动服务，因为当前程序所在路径包含中文等特殊字符。程序所在路径必须仅包含数字、"
             "大小写字母或下划线，请修改路径后重试。"));
    return false;
  }
  if (DetectVcRuntime(ctx)) return true;
  if (!prompter.AskYesNo(
          Lang(ctx, "UI/isInstallVC", "检查到没有安装VC++运行环境，将无法继续使用。是否立即安装？"))) {
    return false;
  }
  InstallVcRuntime(ctx);
  if (DetectVcRuntime(ctx)) return true;
  prompter.ShowMessage(Lang(ctx, "message/VCInstallFail", "VC++运行环境安装失败。"));
  return false;
}

void RunSteps(Context& ctx, StartupOutcome& outcome, Opening opening) {
  LoadConfig(ctx);
  LoadLanguages(ctx, "zh_cn", ctx.OsEnvironment.RunnerLocation);
  AppendOutputLine(ctx, LangFormat(ctx, "message/quarnoControl", "控制面板 %s", {GetVersionText()}));
  if (!CheckPrerequisites(ctx)) {
    outcome.quit = true;
    return;
  }
  if (opening == Opening::ReadOnly) {
    ctx.settings.saveAtClose = false;
    OpenRuntimeReadOnly(ctx);
  } else {
    InitRuntimeLayout(ctx);
  }
  outcome.initBatEnabled = !ctx.ProductConfig.InitBatFile.empty();
  outcome.backupEnabled = !ctx.ProductConfig.BackupScript.empty();
  outcome.flowChartVisible = ctx.ProductConfig.Id == "quarno";
  outcome.runCommandsVisible = ctx.DebugMode > 0;
  // A service that runs while its server does not answer is no running server here either: this
  // process made no start, and reads it as the one that made it does.
  LookWhetherServersAnswer(ctx, {}, kStartupAnswerMs);
  outcome.running = StackStateOf(ctx) == StackState::Running;
  if (outcome.running) {
    ctx.run.state = RunState::Running;
    ctx.RunStatusChanged();
  }
}

std::string PanelLockFile(const Context& ctx) { return ctx.OsEnvironment.RunnerLocation + "panel.lock"; }
std::string FrontRequestFile(const Context& ctx) { return ctx.OsEnvironment.RunnerLocation + "panel.front"; }

}  // namespace

bool ClaimPanel(Context& ctx) {
  FillOsEnvironment(ctx);
  if (ctx.sv.locker == nullptr) return true;
  try {
    ctx.panelLock = ctx.sv.locker->TryLock(PanelLockFile(ctx));
  } catch (const RunnerError& e) {
    DebugLog(ctx, "> ClaimPanel", e.what());
    return true;
  }
  if (ctx.panelLock == nullptr) return false;
  // A request the last panel had no time to see is not for this one.
  files::Remove(FrontRequestFile(ctx));
  return true;
}

void AskPanelToFront(Context& ctx) {
  files::File file;
  if (files::CreateNew(FrontRequestFile(ctx), files::Access::Usual, file).Ok()) files::FlushAndClose(file);
}

bool TakeFrontRequest(Context& ctx) {
  const std::string request = FrontRequestFile(ctx);
  if (!files::Exists(request)) return false;
  files::Remove(request);
  return true;
}

std::string ExitTip(Context& ctx, FrontEnd frontEnd) {
  // Some servers up and others down: the tip names the ones that keep running.
  if (StackStateOf(ctx) == StackState::Partial) {
    std::string running;
    std::string stopped;
    for (const ServerEntry& server : ctx.servers) {
      std::string& names = ServerConfig(ctx, server.role).Status == kStatusRunning ? running : stopped;
      names += (names.empty() ? "" : ", ") + server.name;
    }
    if (frontEnd == FrontEnd::Terminal) {
      return LangFormat(ctx, "message/cliExitTipOne",
                        "%s 会在后台继续运行（%s 没有运行），要停止它请运行 runnerctl stop。",
                        {running, stopped});
    }
    return LangFormat(ctx, "message/exitAppTipOne",
                      "退出后 %s 会在后台继续运行（%s 没有运行），要停止它请重新打开此程序进行操作。",
                      {running, stopped});
  }
  if (frontEnd == FrontEnd::Terminal) {
    return Lang(ctx, "message/cliExitTip", "服务会在后台继续运行，要停止服务请运行 runnerctl stop。");
  }
  return Lang(ctx, "message/exitAppTip", "退出后服务会在后台继续运行，要停止服务请重新打开此程序进行操作。");
}

StartupOutcome RunStartup(Context& ctx, Opening opening) {
  StartupOutcome outcome;
  try {
    RunSteps(ctx, outcome, opening);
  } catch (const std::exception& e) {
    outcome.error = e.what();
    ctx.sv.prompter->ShowMessage(outcome.error);
    // A start-up refused by what it read (a language file, config.ini) leaves the runtime as it
    // found it, settings included: the close saves only what the user changes from here on.
    ctx.settings.saveAtClose = false;
  }
  return outcome;
}

bool RunClose(Context& ctx, FrontEnd frontEnd) {
  bool saved = true;
  if (ctx.settings.saveAtClose || SettingsChangedHere(ctx)) {
    try {
      SaveConfig(ctx, AfterSave::Release);
    } catch (const std::exception& e) {
      saved = false;
      ctx.sv.prompter->ShowMessage(e.what());
    }
  }
  ctx.settings.released = true;
  ctx.Ini.reset();
  if (ctx.run.state != RunState::Stopped || AnyServiceRunning(ctx)) {
    ctx.sv.prompter->ShowMessage(ExitTip(ctx, frontEnd));
  }
  return saved;
}

}  // namespace runner
