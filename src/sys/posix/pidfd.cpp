/*
 * Calls the kernel's pidfd functions by system call number, so the C library needs no wrappers for
 * them. Where the build's headers lack a number, the function fails with ENOSYS.
 */
#include "sys/posix/pidfd.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace runner::posix {

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int SignalPidFd(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
  (void)pidfd;
  (void)sig;
  errno = ENOSYS;
  return -1;
#endif
}

ExitWait WaitForExit(int pidfd, int ms) {
  pollfd p{pidfd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, ms);
  } while (ready < 0 && errno == EINTR);
  if (ready > 0) return ExitWait::Exited;
  // Zero means the time ran out; a negative result leaves poll's error in errno.
  return ready == 0 ? ExitWait::Running : ExitWait::Failed;
}

}  // namespace runner::posix
