#pragma once
// What the stand-ins need to know about processes: who is alive (a recycled process id never counts,
// so a process is known by its id and its start time), who belongs to a process group, whether a
// group listens on a TCP socket, and how a service is started detached from its caller.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace runner::standins {

// A process as the registry remembers it. startTime is field 22 of /proc/<pid>/stat (clock ticks
// after boot): it never changes for a process and differs for a later process with the same id.
struct ProcessId {
  pid_t pid = 0;
  unsigned long long startTime = 0;
};

struct ProcStat {
  char state = '?';
  pid_t pgrp = 0;
  unsigned long long startTime = 0;
};

std::optional<ProcStat> ReadProcStat(pid_t pid);

// The process of this id that started at startTime still runs (a zombie does not).
bool IsAlive(const ProcessId& id);

// This process, as the registry records a controller.
ProcessId Self();

// Every process of the group that has not ended (zombies left out).
std::vector<pid_t> LiveGroupMembers(pid_t pgid);

// Some process of the group holds a listening TCP socket (IPv4 or IPv6).
bool GroupListens(pid_t pgid);

// The environment entry ("RUNNER_SERVICE=<registry folder>/<name>") that net start puts into a
// service's environment. Everything the service starts inherits it, so the service's processes are
// known by it even when the group leader is gone, and a process that merely got a recycled id (even
// with a matching start time) never counts as the service's.
std::string ServiceMarker(const std::string& registryFolder, const std::string& name);

enum class Marked { Yes, No, Unreadable };

// Whether the process's environment, as it was started, carries the marker. Unreadable: another
// user's process that this one may not look into (it may not signal it either).
Marked CarriesMarker(pid_t pid, const std::string& marker);

// Every live process (zombies left out) that carries the marker.
std::vector<pid_t> MarkedProcesses(const std::string& marker);

// Processes held by their pidfds, each until its descriptor says it has exited completely, whatever
// /proc shows of it meanwhile: a process on its way out can no longer show its environment (the
// marker) while it still gives back its memory, and it closes its files (a listening socket among
// them) only after that. The descriptors close with this object.
class HeldProcesses {
 public:
  HeldProcesses() = default;
  HeldProcesses(const HeldProcesses&) = delete;
  HeldProcesses& operator=(const HeldProcesses&) = delete;
  HeldProcesses(HeldProcesses&& other) noexcept;
  HeldProcesses& operator=(HeldProcesses&& other) noexcept;
  ~HeldProcesses();

  bool Holds(pid_t pid) const { return fds_.count(pid) != 0; }
  // Takes pidfd (a descriptor of pid); one already held for pid stays and pidfd is closed.
  void Hold(pid_t pid, int pidfd);
  // Every process of other joins these.
  void Take(HeldProcesses&& other);
  // Lets go of those that have exited; true when none is left.
  bool DropExited();
  // Waits up to ms for one of them to exit (sleeps ms when none is held).
  void WaitAny(int ms) const;

 private:
  void Close();
  std::map<pid_t, int> fds_;
};

// Sends sig to every live process that carries the marker and returns them held. Each is held by a
// pidfd before its marker is checked, so a process that ended and whose id was given to another
// meanwhile is never hit.
HeldProcesses SignalMarked(const std::string& marker, int sig);

// Waits until no process carries the marker and every one in held (those signalled, and each one seen
// here, which joins them) has exited completely, or until the monotonic clock reaches deadlineMs. True
// when none is left.
bool WaitMarkedGone(const std::string& marker, long long deadlineMs, HeldProcesses& held);

struct SpawnResult {
  pid_t pid = -1;
  int error = 0;  // errno of the failed start (the program could not be run)
};

// The PATH a service starts with.
inline constexpr const char* kServicePath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The environment a service starts with, as a service manager gives its services one of its own:
// a fixed PATH and LANG and the marker (a "NAME=value" entry; none when empty), nothing of the
// caller's (a TMPDIR only the caller may write, its locale, its library paths).
std::vector<std::string> ServiceEnvironment(const std::string& marker);

// Starts args (args[0] looked up in the caller's PATH when it holds no "/") in a new session, so it
// leads its own process group, with standard input from /dev/null, its output appended to logPath and
// the environment of ServiceEnvironment(marker); no other descriptor of the caller is inherited.
// Returns once the program runs or could not be run. The caller remains the parent and may reap it.
SpawnResult SpawnDetached(const std::vector<std::string>& args, const std::string& logPath,
                          const std::string& marker = {});

// Starts this program again (/proc/self/exe) with args (args[0] its name) in a session of its own,
// with standard input from /dev/null, standard output, standard error and descriptor 3 on out, err and
// extra, no other descriptor of the caller, and the caller's environment. The caller is its parent.
SpawnResult SpawnSelf(const std::vector<std::string>& args, int out, int err, int extra);

// Waits up to ms for the process of pidfd to exit, waking the moment it does; true when it has. With
// no descriptor (-1) it just sleeps ms.
bool WaitExitFor(int pidfd, int ms);

// Milliseconds of a monotonic clock.
long long NowMs();
void SleepMs(int ms);

// A whole number of milliseconds from the environment variable, or def when unset or not a number.
int EnvMs(const char* name, int def);

}  // namespace runner::standins
