/*
 * Hands out the version constant from runner_version.h as a std::string.
 */
#include "core/lifecycle/version.h"

#include "runner_version.h"

namespace runner {

std::string GetVersionText() { return kRunnerVersion; }

}  // namespace runner
