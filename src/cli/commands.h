#pragma once
// The subcommands of runnerctl: each opens the runtime as the panel does, runs one operation of the
// core and closes the runtime again.
#include "cli/options.h"
#include "cli/terminal.h"
#include "core/context.h"

namespace runner::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRefused = 3;

struct Terminal {
  TerminalStream& out;
  TerminalInput& in;
  TerminalPrompter& prompter;
};

// Start-up, the subcommand, close. ctx is wired (services, style, exePath) by the caller; inv has
// been parsed and is not a help request. Returns the exit code.
int RunInvocation(Context& ctx, const Invocation& inv, Terminal& term);

}  // namespace runner::cli
