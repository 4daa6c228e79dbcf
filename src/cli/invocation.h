#pragma once
// A runnerctl run: opens the runtime as the panel does (read-only for a command that only looks), runs
// one subcommand and closes the runtime.
#include "cli/options.h"
#include "cli/subcommand.h"
#include "core/base/context.h"

namespace runner::cli {

// Start-up, the subcommand, close; a close whose save failed makes the run a failure. ctx is wired (services,
// style, exePath) by the caller; inv has been parsed and is not a help request. Returns the exit code.
int RunInvocation(Context& ctx, const Invocation& inv, Terminal& term);

}  // namespace runner::cli
