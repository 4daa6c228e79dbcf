#pragma once
// The four stand-ins of the Windows tools. Each takes its arguments after the program name, prints in
// the shape of the Windows tool and returns the exit code.
#include <string>
#include <vector>

namespace runner::standins {

class Registry;

int ScMain(const std::vector<std::string>& args);
int NetMain(const std::vector<std::string>& args);
int IpconfigMain(const std::vector<std::string>& args);
int ExplorerMain(const std::vector<std::string>& args);
// The supervisor of one service's run, started by net start (see Start in tool_net.cpp).
int SuperviseMain(const std::vector<std::string>& args);

// A service whose registered process ended without a stop is stopped; what that run started (a killed
// Apache's workers, still serving on its port with the old configuration) is ended here and the run
// forgotten, as a service manager does once it sees its service's process gone (and as Windows' Apache
// ends its child with its parent). sc query calls it, so whatever asks about the service next (a
// status, a stop, a start) finds the port free. Left alone while a start or stop of the service is
// under way (it settles the same itself) or when the registry may not be changed.
void SettleEndedRun(Registry& registry, const std::string& name);

}  // namespace runner::standins
