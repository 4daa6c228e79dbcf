#pragma once
#include <string>

#include "core/base/context.h"

namespace runner {

bool CheckPort(Context& ctx, int port);  // true when free
int ChangePort(Context& ctx, const std::string& serviceName, bool forceChange);

}  // namespace runner
