#pragma once
// Process descriptors: a pidfd refers to one process for good, whatever later gets its id, and turns
// readable the moment that process has exited completely (its files, a listening socket among them,
// closed).
#include <sys/types.h>

namespace runner::posix {

// A descriptor of the process (the caller closes it), or -1 with errno: ESRCH when the process is
// gone, ENOSYS where the kernel has none.
int OpenPidFd(pid_t pid);

// Sends sig to the process of pidfd; 0, or -1 with errno as kill(2) sets it (ENOSYS without kernel
// support).
int SignalPidFd(int pidfd, int sig);

enum class ExitWait { Exited, Running, Failed };

// Waits up to ms (0: only looks) for the process of pidfd to exit; a signal meanwhile does not end the
// wait early.
ExitWait WaitForExit(int pidfd, int ms);

}  // namespace runner::posix
