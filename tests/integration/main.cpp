// The end-to-end tests' entry. Under CTest the world is laid out once by "--world-setup" and removed
// by "--world-teardown" (CTest fixtures); every test process opens it from the world file. Run alone,
// or with "--private-world" (another user's run beside the shared world), the program lays out its own
// world and removes it when the tests are done.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "world.h"

namespace {

using namespace runner::integration;

// A world of this process only, removed at the end of the run even when tests failed.
class PrivateWorld : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      SetTheWorld(CreateWorld());
      created_ = true;
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
  }
  void TearDown() override {
    if (created_) DestroyWorld(TheWorld());
  }

 private:
  bool created_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const char* file = RUNNER_IT_WORLD_FILE;
  if (argc == 2 && std::strcmp(argv[1], "--world-setup") == 0) {
    World old;
    if (LoadWorld(file, old)) DestroyWorld(old);  // left by a run that was interrupted
    try {
      World world = CreateWorld();
      SaveWorld(world, file);
      std::cout << "world: " << world.location << " Apache 127.0.0.1:" << world.apachePort
                << " MariaDB 127.0.0.1:" << world.mysqlPort << "\n";
      return 0;
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
  }
  if (argc == 2 && std::strcmp(argv[1], "--world-teardown") == 0) {
    World world;
    if (LoadWorld(file, world)) DestroyWorld(world);
    std::remove(file);
    return 0;
  }

  ::testing::InitGoogleTest(&argc, argv);
  const bool privateWorld = argc == 2 && std::strcmp(argv[1], "--private-world") == 0;
  World shared;
  if (!privateWorld && LoadWorld(file, shared)) {
    EnterWorld(shared);
    SetTheWorld(shared);
  } else {
    ::testing::AddGlobalTestEnvironment(new PrivateWorld);
  }
  return RUN_ALL_TESTS();
}
