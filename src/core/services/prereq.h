#pragma once
#include "core/context.h"

namespace runner {

bool DetectVcRuntime(Context& ctx);
void InstallVcRuntime(Context& ctx);

}  // namespace runner
