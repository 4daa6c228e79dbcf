#include "core/services/prereq.h"

#include "core/services/command_runner.h"
#include "core/services/commands.h"

namespace runner {

bool DetectVcRuntime(Context& ctx) {
  for (const std::string& line : ExecuteCommands(ctx, DetectorCommand(ctx), false, true).lines) {
    if (line.find("INSTALLED") != std::string::npos) return true;
  }
  return false;
}

void InstallVcRuntime(Context& ctx) {
  // Shown, without switches: the installer asks the user itself. Only a second detection tells
  // whether it worked.
  ExecuteCommands(ctx, InstallerCommand(ctx), false, false);
}

}  // namespace runner
