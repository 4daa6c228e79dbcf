// runnerctl: the control panel's operations from a terminal, for servers without a desktop and for
// scripts. It lies beside the panel in the runtime and works on the same core.
#include <exception>
#include <string>
#include <vector>

#include "cli/invocation.h"
#include "cli/options.h"
#include "cli/subcommand.h"
#include "cli/terminal.h"
#include "cli/terminal_io.h"
#include "core/base/context.h"
#include "native/host.h"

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
    PrintTo(kStderr, std::string("runnerctl: ") + e.what() + "\nTry 'runnerctl --help'.\n");
    return kExitUsage;
  }
  if (inv.help) {
    PrintTo(kStdout, HelpText(inv.command));
    return kExitOk;
  }
  // Checked before the runtime is opened, so a refused command changes nothing.
  if (NeedsRights(inv) && !HasAdministratorRights()) {
    PrintTo(kStderr, "runnerctl: " + inv.command +
                         " needs administrator rights: run it from a console opened as administrator.\n");
    return kExitRefused;
  }

  HandleInterrupts();
  Host host;

  TerminalStream out(kStdout);
  TerminalStream log(kStderr);
  TerminalInput in;
  TerminalPrompter prompter(out, in, inv.answer);
  Terminal term{out, in, prompter};

  StreamSink panel(out);
  StreamConsole console(log);

  Context ctx;
  host.Wire(ctx);
  ctx.sv.prompter = &prompter;
  ctx.sv.panel = &panel;
  ctx.sv.console = &console;

  const int code = RunInvocation(ctx, inv, term);
  log.Finish();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    PrintTo(kStderr, std::string("runnerctl: ") + e.what() + "\n");
    return kExitFailed;
  }
}
