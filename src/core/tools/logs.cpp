#include "core/tools/logs.h"

#include <filesystem>
#include <system_error>

#include "core/output/output.h"
#include "core/services/command_runner.h"
#include "core/services/commands.h"

namespace runner {

std::string LogFolder(const Context& ctx, LogItem item) {
  const bool all = ctx.ProductConfig.Id == kAllProducts;
  switch (item) {
    case LogItem::Product:
      return all ? ctx.QuarnoConfig.LogDir : ctx.ProductConfig.LogDir;
    case LogItem::ProductPro:
      return all ? ctx.VostrelConfig.LogDir : ctx.ProductConfig.ProLogDir;
    case LogItem::All3:
      // Not tied to kAllProducts here, so ask HasLogFolder before using this path.
      return ctx.PaldorConfig.LogDir;
    case LogItem::Apache:
      return ctx.ApacheConfig.LogDir;
    case LogItem::Mysql:
      // MySQL's item opens its Dir, unlike the others, which use a log directory.
      return ctx.MysqlConfig.Dir;
    case LogItem::Php:
      return ctx.PhpConfig.LogDir;
  }
  return "";
}

void OpenLogFolder(Context& ctx, LogItem item) {
  const std::string folder = LogFolder(ctx, item);
  std::error_code ec;
  // Only the stand-in's exit code tells whether the folder opened; Windows' explorer answers 1 either way.
  const bool opened = std::filesystem::is_directory(folder, ec) &&
                      (ExecuteCommands(ctx, ExplorerCommand(folder), false, false).exitCode == 0 ||
                       !ctx.style.explorerExitCodeTells);
  if (!opened)
    ctx.sv.prompter->ShowMessage(Format(Lang(ctx, "message/cannotOpen", "无法打开：%s"), {folder}));
}

}  // namespace runner
