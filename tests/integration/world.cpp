#include "world.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/util/text.h"
#include "fakes.h"
#include "platform/posix/posix_platform.h"
#include "registry.h"

namespace runner::integration {

namespace fs = std::filesystem;
using runner::testing::FreeLoopbackPort;

namespace {

World g_world;  // the world of this test process; written once by main

LaunchResult RunLine(const std::string& commandLine, const std::string& searchFirst = {}) {
  PosixLauncher launcher(searchFirst.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{searchFirst});
  LaunchRequest request;
  request.commandLine = commandLine;
  request.workingDirectory = "/";
  return launcher.Run(request);
}

}  // namespace

void EnterWorld(const World& world) {
  ::setenv("RUNNER_SERVICES_DIR", world.services.c_str(), 1);
  ::unsetenv("DISPLAY");  // explorer opens nothing during the tests
  ::unsetenv("WAYLAND_DISPLAY");
}

World CreateWorld() {
  // The folder's name is letters and digits only: the runtime must pass the panel's path check. Under
  // root Apache's workers run as www-data, which must be able to enter it. It lies in /tmp, or in the
  // folder RUNNER_IT_TMP names (a run's own, whose path marks every process of that run).
  const char* parent = std::getenv("RUNNER_IT_TMP");
  const std::string folder = parent != nullptr && *parent != '\0' ? parent : "/tmp";
  std::string pattern = folder + "/runner_it_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("Can not create a temporary folder in " + folder + ": " + std::strerror(errno));
  ::chmod(pattern.c_str(), 0755);
  World world;
  world.root = pattern;
  world.location = world.root + "/rt/";
  world.services = world.root + "/services";
  world.keys = world.root + "/keys";
  world.apachePort = FreeLoopbackPort();
  do {
    world.mysqlPort = FreeLoopbackPort();
  } while (world.mysqlPort == world.apachePort);
  fs::create_directories(world.keys);
  EnterWorld(world);

  LaunchResult layout =
      RunLine(std::string(RUNNER_SOURCE_DIR) + "/scripts/layout-runtime.sh " + world.root + "/rt" +
              " --build " + RUNNER_BUILD_DIR + " --apache-port " + std::to_string(world.apachePort) +
              " --mysql-port " + std::to_string(world.mysqlPort));
  if (layout.exitCode != 0) {
    std::error_code ec;
    fs::remove_all(world.root, ec);
    throw std::runtime_error("layout-runtime.sh failed (" + std::to_string(layout.exitCode) + "):\n" +
                             std::string(layout.out.View()) + std::string(layout.err.View()));
  }
  return world;
}

void DestroyWorld(const World& world) {
  EnterWorld(world);
  standins::Registry registry(world.services);
  if (fs::exists(world.services)) {
    for (const standins::ServiceEntry& entry : registry.All()) {
      if (registry.StateOf(entry.name) != standins::ServiceState::Stopped) {
        try {
          RunLine("net stop " + entry.name, world.location + "runner/bin");
        } catch (const std::exception&) {
          // The kill below still ends it.
        }
      }
      // Read after the stop attempt, so the check sees what is left now. The pid doubles as the
      // process group id; it must be above 0, because kill with 0 would signal this process's own
      // group.
      std::optional<standins::RunRecord> run = registry.ReadRun(entry.name);
      if (run && run->service.pid > 0 && !standins::LiveGroupMembers(run->service.pid).empty()) {
        ::kill(-run->service.pid, SIGKILL);
        // Waits at most 100 × 50 ms, about 5 seconds, for the group to vanish before the folder is
        // removed.
        for (int i = 0; i < 100 && !standins::LiveGroupMembers(run->service.pid).empty(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
    }
  }
  std::error_code ec;
  fs::remove_all(world.root, ec);
}

void SaveWorld(const World& world, const std::string& file) {
  std::ofstream out(file, std::ios::trunc);
  out << world.root << "\n"
      << world.location << "\n"
      << world.services << "\n"
      << world.keys << "\n"
      << world.apachePort << "\n"
      << world.mysqlPort << "\n";
  if (!out) throw std::runtime_error("Can not write " + file);
}

// Reads the fields in the order SaveWorld writes them. On false, world may already be partly
// overwritten.
bool LoadWorld(const std::string& file, World& world) {
  std::ifstream in(file);
  return static_cast<bool>(std::getline(in, world.root) && std::getline(in, world.location) &&
                           std::getline(in, world.services) && std::getline(in, world.keys) &&
                           (in >> world.apachePort >> world.mysqlPort));
}

const World& TheWorld() { return g_world; }

void SetTheWorld(const World& world) { g_world = world; }

}  // namespace runner::integration
