#include "core/maintenance/init_bat.h"

#include "core/base/output.h"
#include "core/i18n/catalog.h"
#include "core/launch/command_lines.h"
#include "core/launch/command_runner.h"
#include "core/links/links.h"
#include "core/network/network.h"
#include "core/util/format.h"

namespace runner {

bool InitBat(Context& ctx) {
  const ProductSystemConfig& product = ctx.ProductConfig;
  if (product.InitBatFile.empty()) return false;
  // An address that answers: the machine's own only while Apache serves other computers (over
  // HTTPS); otherwise it listens on loopback alone.
  const std::string host = ctx.ApacheConfig.ServeNetwork ? GetLocalIP(ctx) : "127.0.0.1";
  const std::string command = product.InitBatFile + " " + ctx.PhpConfig.Exe + " " + SiteScheme(ctx) + host +
                              ":" + std::to_string(ctx.ApacheConfig.Port) + "/" + product.Id + "/";
  const bool result = ExecuteCommands(ctx, command, Wait::No, Window::Hidden).exitCode == 0;
  DebugLog(ctx, "> InitBat: " + BoolToText(result), kNoValue);
  return result;
}

bool InitBatMenu(Context& ctx) {
  if (ctx.ProductConfig.InitBatFile.empty()) return false;
  if (!InitBat(ctx)) {
    ctx.sv.prompter->ShowMessage(Lang(ctx, "message/runFailed", "执行失败。"));
    return false;
  }
  // The folder on a line of its own: a box that wraps the question breaks a path at its separators.
  const std::string question =
      Lang(ctx, "message/initBatDone", "成功生成脚本，是否打开脚本所在的文件夹查看？") + "\n\n" +
      ctx.ProductConfig.BinDir;
  if (ctx.sv.prompter->AskYesNo(question)) {
    OpenFolder(ctx, ctx.ProductConfig.BinDir);
  }
  return true;
}

bool MakeProductScripts(Context& ctx) {
  if (ctx.ProductConfig.InitBatFile.empty()) {
    ctx.sv.prompter->ShowMessage(Lang(ctx, "message/cliNoScriptGenerator", "产品没有脚本生成程序。"));
    return false;
  }
  return InitBatMenu(ctx);
}

}  // namespace runner
