#pragma once
// The single place that runs a command line as a child process and hands back its lines.
#include <string>
#include <vector>

#include "core/context.h"

namespace runner {

struct CommandResult {
  std::vector<std::string> lines;  // stdout then stderr, joined byte for byte, split into lines
  int exitCode = 0;
};

// Runs commandLine in Location. maskedTexts never reach the log ("******" instead); input, when not
// empty, is written to the child's standard input before it is closed (for secrets). Throws RunnerError
// when the program cannot be started.
CommandResult ExecuteCommands(Context& ctx, const std::string& commandLine, bool wait, bool hidden,
                              const std::vector<std::string>& maskedTexts = {},
                              const std::string& input = {});

// The platform's command processor: style.shellPrefix + "\"" + text + "\"".
std::vector<std::string> RunShellCommand(Context& ctx, const std::string& text);

// The run-commands menu flow: ask for a command line, run it, show its lines.
void RunCommandsFlow(Context& ctx);

// A pause that lets the window repaint.
void Pause(Context& ctx, int ms);

}  // namespace runner
