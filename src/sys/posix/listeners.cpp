/*
 * Links TCP listeners to processes by joining two views of the proc folder: the socket tables give
 * the inodes of listening sockets, and the links in a process's fd folder show which inodes it
 * holds. The inodes are collected first and then tested against one process at a time. What cannot
 * be opened or read counts as nothing found, so an empty result does not prove that nobody
 * listens.
 */
#include "sys/posix/listeners.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace runner::posix {

namespace {

// The tables write the state in hexadecimal: 0A is 10, TCP's listening state.
constexpr const char* kListenState = "0A";

bool AllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// One table: each line after the header reads "sl local_address rem_address st ... uid timeout
// inode", the address as HEX:PORTHEX.
void AddListening(const std::string& table, int port, std::set<unsigned long>& inodes) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
          inode) ||
        state != kListenState || inode == 0) {
      continue;
    }
    if (port != 0) {
      // The port follows the last colon, in hexadecimal: "0100007F:1F90" is port 8080. The address
      // before it is not compared, so a listener on any local address counts.
      const std::size_t colon = local.rfind(':');
      if (colon == std::string::npos) continue;
      char* end = nullptr;
      const unsigned long localPort = std::strtoul(local.c_str() + colon + 1, &end, 16);
      if (end == local.c_str() + colon + 1 || *end != '\0' || localPort != static_cast<unsigned long>(port)) {
        continue;
      }
    }
    inodes.insert(inode);
  }
}

}  // namespace

std::set<unsigned long> ListeningSocketInodes(const std::string& procRoot, int port) {
  std::set<unsigned long> inodes;
  AddListening(procRoot + "/net/tcp", port, inodes);
  AddListening(procRoot + "/net/tcp6", port, inodes);
  return inodes;
}

bool HoldsSocket(const std::string& procRoot, pid_t pid, const std::set<unsigned long>& inodes) {
  if (inodes.empty()) return false;
  const std::string folder = procRoot + "/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    if (!AllDigits(entry->d_name)) continue;
    // readlink writes no terminating zero, so one byte is kept back for it.
    char target[64];
    const std::string link = folder + "/" + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long inode = 0;
    char close = '\0';
    // The count of 2 requires the character after the number to have been read too, which must be
    // the bracket: "socket:[12345]" gives 12345 and "]", while "pipe:[12345]" matches nothing.
    if (std::sscanf(target, "socket:[%lu%c", &inode, &close) == 2 && close == ']' &&
        inodes.count(inode) > 0) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::vector<pid_t> ProcessIds(const std::string& procRoot) {
  std::vector<pid_t> pids;
  DIR* dir = ::opendir(procRoot.c_str());
  if (dir == nullptr) return pids;
  while (dirent* entry = ::readdir(dir)) {
    if (AllDigits(entry->d_name)) pids.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
  }
  ::closedir(dir);
  return pids;
}

std::string ProcessName(const std::string& procRoot, pid_t pid) {
  std::ifstream in(procRoot + "/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace runner::posix
