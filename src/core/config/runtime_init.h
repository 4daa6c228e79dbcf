#pragma once
#include <string>

#include "core/context.h"

namespace runner {

std::string ReadFirstLine(const std::string& path);  // throws RunnerError when unreadable
std::string GetServerVersion(Context& ctx, const std::string& name);
void InitRuntimeLayout(Context& ctx);

}  // namespace runner
