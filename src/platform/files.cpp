// The file calls that are the same on every system, written once over each system's own.
#include "platform/files.h"

namespace runner::files {

FileStatus CreateFolders(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && LastSeparator(path) == path.size() - 1) path.pop_back();
  if (path.empty() || IsFolder(path)) return {};
  const std::size_t separator = LastSeparator(path);
  if (separator != std::string::npos && separator > 0) {
    const FileStatus above = CreateFolders(path.substr(0, separator));
    if (!above.Ok()) return above;
  }
  const FileStatus made = CreateFolder(path);
  if (!made.Ok()) return made;
  return FlushFolder(FolderOf(path));
}

}  // namespace runner::files
