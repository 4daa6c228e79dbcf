#include "core/services/prereq.h"

#include "core/launch/command_lines.h"
#include "core/launch/command_runner.h"

namespace runner {

bool DetectVcRuntime(Context& ctx) {
  const CommandResult detected = ExecuteCommands(ctx, DetectorCommand(ctx), Wait::No, Window::Hidden);
  for (const std::string_view line : detected.lines) {
    if (line.find("INSTALLED") != std::string_view::npos) return true;
  }
  return false;
}

void InstallVcRuntime(Context& ctx) {
  // Shown, without switches: the installer asks the user itself. Only a second detection tells
  // whether it worked.
  ExecuteCommands(ctx, InstallerCommand(ctx), Wait::No, Window::Shown);
}

}  // namespace runner
