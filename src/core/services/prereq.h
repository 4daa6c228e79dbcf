/*
 * Detects the VC runtime and installs it, each through a child command.
 */
#pragma once
#include "core/base/context.h"

namespace runner {

bool DetectVcRuntime(Context& ctx);
void InstallVcRuntime(Context& ctx);

}  // namespace runner
