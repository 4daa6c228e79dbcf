// explorer FOLDER: opens the folder in the desktop's file manager when there is a desktop; exit code 1
// when it cannot (no desktop, no xdg-open, not a folder), so the panel can say so. Like the caller,
// it never waits for the file manager.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "proc.h"
#include "tools.h"

namespace runner::standins {

namespace {

bool HasDesktop() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int ExplorerMain(const std::vector<std::string>& args) {
  // The folder may have been split at blanks by the caller's command line; it is one path.
  std::string folder;
  for (const std::string& arg : args) folder += (folder.empty() ? "" : " ") + arg;
  if (folder.empty() || !HasDesktop() || !OnPath("xdg-open") || !IsFolder(folder)) return 1;
  SpawnDetached({"xdg-open", folder}, "/dev/null");
  return 0;
}

}  // namespace runner::standins
