#pragma once
// The single place that runs a command line as a child process and hands back its lines.
#include <string>
#include <vector>

#include "core/base/context.h"
#include "core/base/lines.h"

namespace runner {

struct CommandResult {
  // Standard output then standard error, split as if joined byte for byte; views into the output,
  // which the result owns.
  LineViews lines;
  int exitCode = 0;
};

// Whether the caller waits for the command. Every run returns only once its child has ended (the
// window repaints meanwhile); the choice shows in the log's "wait?" line.
enum class Wait { No, Yes };

// Whether the child's window (a console program's) is hidden or shown.
enum class Window { Hidden, Shown };

// Runs commandLine in Location. maskedTexts never reach the log ("******" instead); input, when not
// empty, is written to the child's standard input before it is closed (for secrets). Throws RunnerError
// when the program cannot be started.
CommandResult ExecuteCommands(Context& ctx, const std::string& commandLine, Wait wait, Window window,
                              const std::vector<std::string>& maskedTexts = {},
                              const std::string& input = {});

// Runs the command lines at the same time, each as ExecuteCommands runs it (no masked texts, no
// input), and returns their results in the order given. The log shows the calls in that order, one
// after the other; the window repaints meanwhile. The first that cannot be started throws, as
// ExecuteCommands would.
std::vector<CommandResult> ExecuteCommandsTogether(Context& ctx, const std::vector<std::string>& commandLines,
                                                   Wait wait, Window window);

// The platform's command processor: style.shellPrefix + "\"" + text + "\"".
std::vector<std::string> RunShellCommand(Context& ctx, const std::string& text);

// The run-commands menu flow: ask for a command line, run it, show its lines.
void RunCommandsFlow(Context& ctx);

// A pause that lets the window repaint.
void Pause(Context& ctx, int ms);

}  // namespace runner
