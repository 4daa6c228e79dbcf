// Who listens on a TCP port, from the kernel's own tables under /proc.
#include "platform/posix/posix_platform.h"
#include "sys/posix/listeners.h"

namespace runner {

std::optional<PortHolder> ProcPortOwnerFinder::FindListener(int port) {
  const std::set<unsigned long> inodes = posix::ListeningSocketInodes(procRoot_, port);
  if (inodes.empty()) return std::nullopt;
  for (const pid_t pid : posix::ProcessIds(procRoot_)) {
    if (posix::HoldsSocket(procRoot_, pid, inodes))
      return PortHolder{pid, posix::ProcessName(procRoot_, pid)};
  }
  // Held by a process whose descriptors we may not see.
  return PortHolder{};
}

}  // namespace runner
