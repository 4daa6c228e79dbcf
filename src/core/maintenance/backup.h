#pragma once
#include <string>
#include <vector>

#include "core/base/context.h"

namespace runner {

bool ListContainsText(const std::vector<std::string>& lines, const std::string& text);
std::string BackupFolder(Context& ctx);  // Location + id + "\backup\" + yyyymm (native)
std::string BackupProduct(Context& ctx);
// MenuItemBackupClick: the checks, the backup, the question or the failure box. True when a backup
// folder was reported.
bool BackupMenu(Context& ctx);

}  // namespace runner
