/*
 * Maps each Log menu item to its folder in this installation and opens it through OpenFolder,
 * which reports a folder that cannot be opened.
 */
#include "core/maintenance/logs.h"

#include "core/links/links.h"

namespace runner {

bool HasLogFolder(const Context& ctx, LogItem item) {
  const bool all = ctx.ProductConfig.Id == kAllProducts;
  if (item == LogItem::ProductPro) return all || !ctx.ProductConfig.ProId.empty();
  if (item == LogItem::All3) return all;
  return true;
}

// Does not check whether the item applies: All3 yields the third product's folder even for a
// single product, so callers ask HasLogFolder first.
std::string LogFolder(const Context& ctx, LogItem item) {
  const bool all = ctx.ProductConfig.Id == kAllProducts;
  switch (item) {
    case LogItem::Product:
      return all ? ctx.QuarnoConfig.LogDir : ctx.ProductConfig.LogDir;
    case LogItem::ProductPro:
      return all ? ctx.VostrelConfig.LogDir : ctx.ProductConfig.ProLogDir;
    case LogItem::All3:
      return ctx.PaldorConfig.LogDir;
    case LogItem::Apache:
      return ctx.ApacheConfig.LogDir;
    case LogItem::Mysql:
      // MySQL's item opens Dir, not a LogDir as the other servers' items do.
      return ctx.MysqlConfig.Dir;
    case LogItem::Php:
      return ctx.PhpConfig.LogDir;
    case LogItem::Mail:
      return ctx.PhpConfig.MailDir;
  }
  return "";
}

void OpenLogFolder(Context& ctx, LogItem item) { OpenFolder(ctx, LogFolder(ctx, item)); }

}  // namespace runner
