#pragma once
// Who listens on a TCP socket, from the kernel's own tables under /proc (procRoot: "/proc", or a copy
// of its layout in a test).
#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace runner::posix {

// The inodes of the TCP sockets in the listening state in net/tcp and net/tcp6, on port, or on any
// port when port is 0.
std::set<unsigned long> ListeningSocketInodes(const std::string& procRoot, int port = 0);

// Whether the process holds one of the sockets: one of its fd/ links reads "socket:[INODE]". Another
// user's descriptors stay closed to an ordinary user: such a process holds none as far as we can see.
bool HoldsSocket(const std::string& procRoot, pid_t pid, const std::set<unsigned long>& inodes);

// The ids of the processes in procRoot, in the order the folder lists them.
std::vector<pid_t> ProcessIds(const std::string& procRoot);

// The process's command name (its "comm"), "" when it cannot be read.
std::string ProcessName(const std::string& procRoot, pid_t pid);

}  // namespace runner::posix
