#pragma once
#include <string>

#include "core/context.h"

namespace runner {

enum class LogItem { Product, ProductPro, All3, Apache, Mysql, Php };

std::string LogFolder(const Context& ctx, LogItem item);
void OpenLogFolder(Context& ctx, LogItem item);  // "explorer " + folder

}  // namespace runner
