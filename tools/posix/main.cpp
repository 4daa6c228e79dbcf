// One program for the four stand-ins, chosen by the name it was started under (sc, net, ipconfig,
// explorer are links to it), or by its first argument when started as runner-standin.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools.h"

namespace {

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Dispatch(std::string tool, std::vector<std::string> args) {
  using namespace runner::standins;
  if (tool == "runner-standin" && !args.empty()) {
    tool = args.front();
    args.erase(args.begin());
  }
  if (tool == "sc") return ScMain(args);
  if (tool == "net") return NetMain(args);
  if (tool == "ipconfig") return IpconfigMain(args);
  if (tool == "explorer") return ExplorerMain(args);
  if (tool == "supervise") return SuperviseMain(args);
  std::cerr << "runner-standin: start it as sc, net, ipconfig or explorer (or give one of them as the first "
               "argument), not as \""
            << tool << "\".\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return Dispatch(BaseName(argc > 0 ? argv[0] : ""), std::move(args));
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
}
