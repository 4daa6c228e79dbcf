// runnerctl: the control panel's operations from a terminal, for servers without a desktop and for
// scripts. It lies beside the panel in the runtime and works on the same core.
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "core/context.h"
#include "platform/posix/posix_platform.h"

namespace {

using namespace runner;
using namespace runner::cli;

void PrintTo(int fd, const std::string& text) {
  TerminalStream stream(fd);
  stream.Text(text);
  stream.Finish();
}

int Run(const std::vector<std::string>& args) {
  Invocation inv;
  try {
    inv = ParseCommandLine(args);
  } catch (const UsageError& e) {
    PrintTo(STDERR_FILENO, std::string("runnerctl: ") + e.what() + "\nTry 'runnerctl --help'.\n");
    return kExitUsage;
  }
  if (inv.help) {
    PrintTo(STDOUT_FILENO, HelpText(inv.command));
    return kExitOk;
  }

  // The runtime is the folder of the real executable, as for the panel, so a link elsewhere still
  // drives the runtime it points into.
  const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
  const std::string folder = exe.parent_path().string();

  TerminalStream out(STDOUT_FILENO);
  TerminalStream log(STDERR_FILENO);
  TerminalInput in;
  TerminalPrompter prompter(out, in, inv.answer);
  Terminal term{out, in, prompter};

  StreamSink panel(out);
  StreamConsole console(log);
  PosixMachine machine(folder);
  XdgShell shell;

  Context ctx;
  machine.Wire(ctx.sv);
  ctx.sv.prompter = &prompter;
  ctx.sv.shell = &shell;
  ctx.sv.panel = &panel;
  ctx.sv.console = &console;
  ctx.style = PlatformStyle::Posix();
  ctx.exePath = exe.string();

  const int code = RunInvocation(ctx, inv, term);
  log.Finish();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    PrintTo(STDERR_FILENO, std::string("runnerctl: ") + e.what() + "\n");
    return kExitFailed;
  }
}
