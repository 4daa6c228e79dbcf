#pragma once
// The world the end-to-end tests drive: a runtime laid out by scripts/layout-runtime.sh in a temporary
// folder, with free high loopback ports and a private service registry. CTest lays it out once
// (--world-setup), every test process opens it, and it is stopped and removed at the end
// (--world-teardown), also when tests failed.
#include <string>

namespace runner::integration {

struct World {
  std::string root;      // the temporary folder holding everything
  std::string location;  // the runtime folder, ending with "/"
  std::string services;  // RUNNER_SERVICES_DIR
  std::string keys;      // the key folder of the settings' password protection
  int apachePort = 0;
  int mysqlPort = 0;
};

// Lays out a new world; throws std::runtime_error naming what failed (the layout's output included).
World CreateWorld();

// Stops every registered service (a clean stop first, then whatever is left of its process group is
// killed) and removes the world's folder.
void DestroyWorld(const World& world);

// The world file names the shared world for the test processes.
void SaveWorld(const World& world, const std::string& file);
bool LoadWorld(const std::string& file, World& world);

// Points the stand-ins of this process and its children at the world's registry.
void EnterWorld(const World& world);

// The world of this test process (set by main).
const World& TheWorld();
void SetTheWorld(const World& world);

}  // namespace runner::integration
