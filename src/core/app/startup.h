#pragma once
// The life cycle of a run as core operations: the front end calls them and renders what they say.
#include <string>

#include "core/context.h"

namespace runner {

struct StartupOutcome {
  bool quit = false;     // the path or prerequisite check refused: end the program, save nothing
  std::string error;     // an error that stopped the sequence (already shown through the prompter)
  bool running = false;  // both services found running: show the Running state
  bool initBatEnabled = false;
  bool backupEnabled = false;
  bool flowChartVisible = false;
  bool runCommandsVisible = false;
};

// The start-up of the window's creation (FormCreate), after the window exists: settings and config.ini,
// the Simplified Chinese catalog, the first line, the install-path and prerequisite checks, the
// runtime layout (ctx.exePath and ctx.sv set by the caller). Errors raised by a step stop the
// sequence; their message is shown with the prompter and returned in error, and the window still opens
// (the flags of the steps that did not run stay false).
//
// On quit the front end ends the program without calling RunClose: an abandoned start-up must leave
// config.user.json as it was.
StartupOutcome RunStartup(Context& ctx);

// FormCloseQuery: saves (and releases) the settings, releases the config.ini reader, and shows the
// exit tip unless the run is Stopped (the services keep running). Always allows the close: a save that
// fails is shown with the prompter and the close goes on.
void RunClose(Context& ctx);

}  // namespace runner
