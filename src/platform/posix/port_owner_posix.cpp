// Who listens on a TCP port, from the kernel's own tables under /proc.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/posix/posix_platform.h"

namespace runner {

namespace {

namespace fs = std::filesystem;

constexpr const char* kListenState = "0A";

// The socket inodes listening on the port in one table (/proc/net/tcp or tcp6): each line after the
// header reads "sl local_address rem_address st ... uid timeout inode", the address as HEX:PORTHEX.
void ListeningInodes(const fs::path& table, int port, std::set<std::string>& inodes) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
          inode)) {
      continue;
    }
    const std::size_t colon = local.rfind(':');
    if (state != kListenState || colon == std::string::npos) continue;
    unsigned long localPort = 0;
    try {
      localPort = std::stoul(local.substr(colon + 1), nullptr, 16);
    } catch (const std::exception&) {
      continue;
    }
    if (localPort == static_cast<unsigned long>(port) && inode != "0") inodes.insert(inode);
  }
}

std::string ProcessName(const fs::path& processFolder) {
  std::ifstream in(processFolder / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::optional<PortHolder> ProcPortOwnerFinder::FindListener(int port) {
  const fs::path proc(procRoot_);
  std::set<std::string> inodes;
  ListeningInodes(proc / "net/tcp", port, inodes);
  ListeningInodes(proc / "net/tcp6", port, inodes);
  if (inodes.empty()) return std::nullopt;

  std::set<std::string> links;
  for (const std::string& inode : inodes) links.insert("socket:[" + inode + "]");
  std::error_code ec;
  for (fs::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (!AllDigits(pid)) continue;
    std::error_code fdError;
    // Another user's descriptors stay closed to an ordinary user: that process is skipped.
    for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
         fd.increment(fdError)) {
      std::error_code linkError;
      const fs::path target = fs::read_symlink(fd->path(), linkError);
      if (linkError || links.count(target.string()) == 0) continue;
      return PortHolder{std::stoi(pid), ProcessName(it->path())};
    }
  }
  return PortHolder{};
}

}  // namespace runner
