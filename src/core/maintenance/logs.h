#pragma once
// The log folders of the runtime: which the installation has and where they are.
#include <string>

#include "core/base/context.h"

namespace runner {

// The items of the Log menu, in menu order.
enum class LogItem { Product, ProductPro, All3, Apache, Mysql, Php, Mail };
inline constexpr LogItem kLogItems[] = {LogItem::Product, LogItem::ProductPro, LogItem::All3, LogItem::Apache,
                                        LogItem::Mysql,   LogItem::Php,        LogItem::Mail};

// Whether this installation has the folder: the professional edition's only when one is configured
// (or for "all", where the item is the second product's), the third product's only for "all".
bool HasLogFolder(const Context& ctx, LogItem item);
std::string LogFolder(const Context& ctx, LogItem item);
void OpenLogFolder(Context& ctx, LogItem item);  // "explorer " + folder

}  // namespace runner
