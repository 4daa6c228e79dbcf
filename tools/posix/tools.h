#pragma once
// The four stand-ins of the Windows tools. Each takes its arguments after the program name, prints in
// the shape of the Windows tool and returns the exit code.
#include <string>
#include <vector>

namespace runner::standins {

int ScMain(const std::vector<std::string>& args);
int NetMain(const std::vector<std::string>& args);
int IpconfigMain(const std::vector<std::string>& args);
int ExplorerMain(const std::vector<std::string>& args);

}  // namespace runner::standins
