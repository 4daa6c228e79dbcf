#pragma once
// The life cycle of a run as core operations: the front end calls them and renders what they say.
#include <string>

#include "core/base/context.h"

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

// How a front end opens the runtime.
enum class Opening {
  Prepare,   // the panel's start-up: the files on disk are made to match the settings
  ReadOnly,  // a command that only looks: nothing of the runtime is written, not even at the close
};

// Who closes the run: the exit tip tells how to stop the services from there.
enum class FrontEnd { Panel, Terminal };

// The start-up of the window's creation (FormCreate), after the window exists: settings and config.ini,
// the Simplified Chinese catalog, the first line, the install-path and prerequisite checks, the
// runtime layout (ctx.exePath and ctx.sv set by the caller). Errors raised by a step stop the
// sequence; their message is shown with the prompter and returned in error, and the window still opens
// (the flags of the steps that did not run stay false). Such a run saves no settings at its close
// unless the user changes one.
//
// On quit the front end ends the program without calling RunClose: an abandoned start-up must leave
// config.user.json as it was.
//
// Opening::ReadOnly runs the same checks and reports the same lines, but the runtime layout only
// opens (OpenRuntimeReadOnly) and the close saves nothing.
StartupOutcome RunStartup(Context& ctx, Opening opening = Opening::Prepare);

// FormCloseQuery: saves (and releases) the settings, releases the config.ini reader, and shows the
// exit tip unless the run is Stopped (the services keep running). Always allows the close: a save that
// fails is shown with the prompter and the close goes on. After a read-only opening or a start-up
// that failed nothing is saved, unless a setting was changed since.
// False when the save failed.
bool RunClose(Context& ctx, FrontEnd frontEnd = FrontEnd::Panel);

// One panel per runtime. The first one holds runner/panel.lock for its whole run (the system releases it
// when the panel ends, a crash included); true when it is this one's now. A lock file that cannot be
// opened at all (a runtime this user may only read) keeps no panel out. Fills OsEnvironment.
bool ClaimPanel(Context& ctx);
// What a second panel does instead of opening: asks the panel that holds the runtime to come to the front.
void AskPanelToFront(Context& ctx);
// Whether another panel asked this one to come to the front since the last call; the request is used up.
bool TakeFrontRequest(Context& ctx);

// The close's tip that the services keep running, in the words of the front end that closes; while
// only one of them runs, it names that one (and the one that does not).
std::string ExitTip(Context& ctx, FrontEnd frontEnd);

}  // namespace runner
