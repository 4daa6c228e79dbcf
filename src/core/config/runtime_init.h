#pragma once
#include <string>

#include "core/context.h"

namespace runner {

std::string ReadFirstLine(const std::string& path);  // throws RunnerError when unreadable
// Asks PHP, Apache and MySQL for their versions, reports each and keeps them in the records.
// Throws RunnerError naming the command when one prints nothing.
void FillServerVersions(Context& ctx);
void InitRuntimeLayout(Context& ctx);

}  // namespace runner
