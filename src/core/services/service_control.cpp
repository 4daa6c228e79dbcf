#include "core/services/service_control.h"

#include "core/base/output.h"
#include "core/config/servers.h"
#include "core/i18n/catalog.h"
#include "core/launch/command_lines.h"
#include "core/launch/command_runner.h"
#include "core/services/service_query.h"
#include "core/util/text.h"

namespace runner {

namespace {

enum class InstallOutcome { Installed, WithoutVc, Failed };

// The first line naming either word decides; a missing runtime library ("sxstrace") wins on its line.
InstallOutcome ReadInstallOutput(const LineViews& lines) {
  for (const std::string_view line : lines) {
    if (line.find("sxstrace") != std::string_view::npos) return InstallOutcome::WithoutVc;
    if (line.find("installed") != std::string_view::npos) return InstallOutcome::Installed;
  }
  return InstallOutcome::Failed;
}

}  // namespace

void SetRestartOnFailure(Context& ctx, const std::string& serviceName) {
  const CommandResult set = ExecuteCommands(ctx, ScFailureCommand(serviceName), Wait::No, Window::Hidden);
  if (set.exitCode == 0) return;
  std::string reason;
  for (const std::string_view line : set.lines) {
    std::string trimmed = TrimControl(line);
    if (!trimmed.empty()) reason = std::move(trimmed);
  }
  AppendOutputLine(ctx, LangFormat(ctx, "message/restartOnFailureFailed", "服务 %s 崩溃后将不会自动重启：%s",
                                   {serviceName, reason}));
}

bool InstallService(Context& ctx, const std::string& serviceName) {
  DebugLog(ctx, "> InstallService", serviceName);
  const std::string command = InstallCommand(ctx, serviceName);
  AppendOutputLine(ctx, LangFormat(ctx, "message/installingSerivce", "正在安装服务：%s...", {serviceName}));
  bool result = false;
  if (GetServiceStatus(ctx, serviceName) != kStatusFailed) {
    // Also when the state could not be read: never install over something that may exist.
    AppendOutput(ctx, Lang(ctx, "message/serviceExistTip", "服务已存在。如果需要重新安装，请先卸载。"));
  } else {
    InstallOutcome outcome = ReadInstallOutput(ExecuteCommands(ctx, command, Wait::No, Window::Hidden).lines);
    // Installers that print nothing we know may still have registered the service.
    if (outcome == InstallOutcome::Failed && GetServiceStatus(ctx, serviceName) != kStatusFailed) {
      outcome = InstallOutcome::Installed;
    }
    switch (outcome) {
      case InstallOutcome::Failed:
        AppendOutput(ctx, Lang(ctx, "message/installFailed", "安装失败。"));
        break;
      case InstallOutcome::Installed:
        AppendOutput(ctx, Lang(ctx, "message/installSuccess", "成功安装服务。"));
        SetRestartOnFailure(ctx, serviceName);
        result = true;
        break;
      case InstallOutcome::WithoutVc:
        if (ServerEntryOfService(ctx, serviceName).tellsMissingVc) {
          AppendOutput(ctx, Lang(ctx, "message/needVC", "检测当前系统缺少VC运行环境，请先安装VC运行环境。"));
        }
        break;
    }
  }
  DebugLog(ctx, "  InstallService Result: " + BoolToText(result), kNoValue);
  return result;
}

bool StopService(Context& ctx, const std::string& serviceName) {
  DebugLog(ctx, "> StopService", serviceName + "  ");
  bool result = true;
  AppendOutputLine(ctx, LangFormat(ctx, "message/stoppingService", "正在停止服务：%s...", {serviceName}));
  std::string status = GetServiceStatus(ctx, serviceName);
  if (status == kStatusFailed) {
    AppendOutput(ctx, Lang(ctx, "message/serviceNotInstalled", "服务没有安装。"));
  } else if (status == kStatusStopped) {
    AppendOutput(ctx, Lang(ctx, "message/serviceStopped", "服务已停止。"));
  } else if (status == kStatusRunning) {
    // net stop returns once the service has stopped or the system gave up; no pause is needed.
    {
      const ShownWait waiting(ctx, WaitKind::ServiceStop, serviceName, 0);
      ExecuteCommands(ctx, NetStopCommand(serviceName), Wait::No, Window::Hidden);
    }
    status = GetServiceStatus(ctx, serviceName);
    if (status == kStatusStopped) {
      AppendOutput(ctx, Lang(ctx, "message/serviceStopped", "服务已停止。"));
    } else {
      result = false;
      AppendOutputLine(
          ctx, LangFormat(ctx, "message/stopServiceFailed", "无法停止服务，当前状态为：%s...", {status}));
    }
  } else {
    result = false;
    AppendOutput(ctx, Lang(ctx, "message/cannotGetServiceStatus", "无法获取服务状态。"));
  }
  DebugWrite(ctx, BoolToText(result), kNoValue, LogPlace::SameLine);
  return result;
}

bool UninstallService(Context& ctx, const std::string& serviceName) {
  StopService(ctx, serviceName);
  AppendOutputLine(ctx, LangFormat(ctx, "message/uninstallingService", "正在卸载服务：%s...", {serviceName}));
  std::string status = GetServiceStatus(ctx, serviceName);
  if (status != kStatusFailed) {
    ExecuteCommands(ctx, ScDeleteCommand(serviceName), Wait::No, Window::Hidden);
    status = GetServiceStatus(ctx, serviceName);
  }
  if (status == kStatusFailed) {
    AppendOutput(ctx, Lang(ctx, "message/uninstallSuccess", "成功卸载。"));
    return true;
  }
  // Still registered, e.g. marked for deletion while a program holds it open.
  AppendOutput(ctx, Lang(ctx, "message/uninstallFailed", "无法卸载服务，请重试。"));
  return false;
}

namespace {

// The second attempt runs only when the first returns false, and repeats the whole sequence of
// stop, delete and status check with its messages.
bool UninstallWithRetry(Context& ctx, const std::string& serviceName) {
  return UninstallService(ctx, serviceName) || UninstallService(ctx, serviceName);
}

}  // namespace

bool UninstallServices(Context& ctx) {
  bool last = true;
  for (const ServerEntry& server : ctx.servers)
    last = UninstallWithRetry(ctx, ServerConfig(ctx, server.role).ServiceName);
  return last;
}

}  // namespace runner
