/*
 * Finds, holds, signals, waits for and starts processes through /proc, pidfds and fork. A
 * service's processes are tied together by one environment entry: ServiceMarker builds it,
 * ServiceEnvironment hands it to the child, and CarriesMarker looks for it later. SignalMarked
 * returns the processes it hit as a HeldProcesses, which WaitMarkedGone can go on filling and
 * emptying until nothing is left or the deadline passes. SpawnDetached and SpawnSelf share
 * SetUpChild, so their children get the same layout of descriptors 0 to 3. Deadlines are times of
 * NowMs, which a change of the wall clock does not move.
 */
#include "proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "sys/posix/listeners.h"
#include "sys/posix/pidfd.h"

namespace runner::standins {

namespace {

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A process can end between being listed and being read; its file then does not open, and
  // callers take the empty result as "gone".
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// The ids of every process visible in /proc.
std::vector<pid_t> AllProcesses() { return posix::ProcessIds("/proc"); }

bool IsLive(pid_t pid) {
  std::optional<ProcStat> stat = ReadProcStat(pid);
  return stat && stat->state != 'Z' && stat->state != 'X';
}

}  // namespace

// The path is made absolute and normalised, so one folder gives one marker however it was spelled:
// from /srv, both "reg" and "x/../reg" with the name web give RUNNER_SERVICE=/srv/reg/web.
// Symbolic links are not resolved.
std::string ServiceMarker(const std::string& registryFolder, const std::string& name) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(registryFolder, ec);
  return "RUNNER_SERVICE=" + (ec ? registryFolder : folder.lexically_normal().string()) + "/" + name;
}

Marked CarriesMarker(pid_t pid, const std::string& marker) {
  const std::string path = "/proc/" + std::to_string(pid) + "/environ";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A refusal is kept apart from other failures, because the process may still be the service's; a
  // process that has ended counts as not marked.
  if (fd < 0) return errno == EACCES || errno == EPERM ? Marked::Unreadable : Marked::No;
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  }
  // Kept before the close, which may change errno.
  const int err = n < 0 ? errno : 0;
  ::close(fd);
  if (err == EACCES || err == EPERM) return Marked::Unreadable;
  // Entries are NUL-terminated; the marker must be a whole entry.
  const std::string wanted = marker + '\0';
  std::size_t at = 0;
  while (at < bytes.size()) {
    // The terminator is part of the comparison and it starts only where an entry starts, so a
    // marker ending in /web matches neither /web2 nor the same text inside another variable's
    // value.
    if (bytes.compare(at, wanted.size(), wanted) == 0) return Marked::Yes;
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return Marked::No;
}

std::vector<pid_t> MarkedProcesses(const std::string& marker) {
  std::vector<pid_t> found;
  for (pid_t pid : AllProcesses()) {
    // This process is left out: started from inside the service it would have inherited the
    // marker, and WaitMarkedGone would wait for its own caller.
    if (pid != ::getpid() && CarriesMarker(pid, marker) == Marked::Yes && IsLive(pid)) found.push_back(pid);
  }
  return found;
}

// The exchange leaves other with an empty map, so its destructor closes none of the descriptors
// that moved here.
HeldProcesses::HeldProcesses(HeldProcesses&& other) noexcept : fds_(std::exchange(other.fds_, {})) {}

HeldProcesses& HeldProcesses::operator=(HeldProcesses&& other) noexcept {
  if (this != &other) {
    // The descriptors held so far are closed before the map is replaced, or they would leak.
    Close();
    fds_ = std::exchange(other.fds_, {});
  }
  return *this;
}

HeldProcesses::~HeldProcesses() { Close(); }

void HeldProcesses::Close() {
  for (const auto& [pid, pidfd] : fds_) ::close(pidfd);
  fds_.clear();
}

void HeldProcesses::Hold(pid_t pid, int pidfd) {
  // Ownership of pidfd passes in either case, so the caller must not close it afterwards.
  if (!fds_.emplace(pid, pidfd).second) ::close(pidfd);
}

void HeldProcesses::Take(HeldProcesses&& other) {
  for (const auto& [pid, pidfd] : other.fds_) Hold(pid, pidfd);
  // Cleared without closing: Hold has already kept or closed each descriptor.
  other.fds_.clear();
}

bool HeldProcesses::DropExited() {
  for (auto it = fds_.begin(); it != fds_.end();) {
    // A wait of 0 only asks. An answer other than Exited keeps the process held.
    if (posix::WaitForExit(it->second, 0) == posix::ExitWait::Exited) {
      ::close(it->second);
      it = fds_.erase(it);
    } else {
      ++it;
    }
  }
  return fds_.empty();
}

void HeldProcesses::WaitAny(int ms) const {
  if (fds_.empty()) {
    SleepMs(ms);
    return;
  }
  std::vector<pollfd> waits;
  // A pidfd turns readable when its process exits, so POLLIN is the event to wait for.
  for (const auto& [pid, pidfd] : fds_) waits.push_back(pollfd{pidfd, POLLIN, 0});
  ::poll(waits.data(), waits.size(), ms);
}

// The longest single wait between two looks: with 500 ms left WaitMarkedGone waits up to 20, with
// 7 ms left up to 7.
constexpr int kRescanMs = 20;

bool WaitMarkedGone(const std::string& marker, long long deadlineMs, HeldProcesses& held) {
  for (;;) {
    const std::vector<pid_t> marked = MarkedProcesses(marker);
    for (pid_t pid : marked) {
      if (held.Holds(pid)) continue;
      const int pidfd = posix::OpenPidFd(pid);
      if (pidfd >= 0) held.Hold(pid, pidfd);
    }
    // DropExited stands on the left so that it runs in each round. Behind marked.empty() it would
    // be skipped while marked processes remain, and the descriptors of exited ones, still
    // readable, would make WaitAny return at once and the loop spin.
    const bool gone = held.DropExited() && marked.empty();
    if (gone) return true;
    // Checked after the look, so even a deadline already past gets one full look.
    const long long left = deadlineMs - NowMs();
    if (left <= 0) return false;
    // Woken the moment one of them exits; the look every kRescanMs catches a process that a marked
    // one started meanwhile, or one whose descriptor could not be had.
    held.WaitAny(static_cast<int>(std::min<long long>(left, kRescanMs)));
  }
}

HeldProcesses SignalMarked(const std::string& marker, int sig) {
  HeldProcesses signalled;
  for (pid_t pid : AllProcesses()) {
    if (pid == ::getpid()) continue;
    const int pidfd = posix::OpenPidFd(pid);
    // ENOSYS means the kernel has no pidfds; the process is then still checked and signalled by
    // its id.
    if (pidfd < 0 && errno != ENOSYS) continue;  // ended already
    if (CarriesMarker(pid, marker) == Marked::Yes) {
      if (pidfd >= 0) {
        posix::SignalPidFd(pidfd, sig);
        signalled.Hold(pid, pidfd);
        continue;
      }
      ::kill(pid, sig);  // a kernel without pidfds: checked just before
    }
    // Reached with a descriptor only for processes without the marker; a signalled one belongs to
    // the result by now. Those signalled by id are not in the result, and WaitMarkedGone finds
    // them by their marker.
    if (pidfd >= 0) ::close(pidfd);
  }
  return signalled;
}

std::optional<ProcStat> ReadProcStat(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::optional<std::string> text = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  // The command name (field 2) may hold blanks and parentheses; the fields after it start behind
  // the last ")".
  std::size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text->substr(close + 1));
  std::vector<std::string> tokens;
  std::string token;
  while (fields >> token && tokens.size() < 20) tokens.push_back(token);
  // tokens[0] is field 3, so field n is tokens[n - 3]: the process group (5) is tokens[2] and the
  // start time (22) tokens[19]. From "77 (a) b) S 1 77 ..." the tokens begin S, 1, 77.
  if (tokens.size() < 20 || tokens[0].empty()) return std::nullopt;
  ProcStat stat;
  stat.state = tokens[0][0];
  stat.pgrp = static_cast<pid_t>(std::atol(tokens[2].c_str()));
  stat.startTime = std::strtoull(tokens[19].c_str(), nullptr, 10);
  return stat;
}

// A default ProcessId is not alive, since ReadProcStat refuses ids below 1; a record without a
// process needs no check of its own.
bool IsAlive(const ProcessId& id) {
  std::optional<ProcStat> stat = ReadProcStat(id.pid);
  return stat && stat->state != 'Z' && stat->state != 'X' && stat->startTime == id.startTime;
}

ProcessId Self() {
  ProcessId id;
  id.pid = ::getpid();
  if (std::optional<ProcStat> stat = ReadProcStat(id.pid)) id.startTime = stat->startTime;
  return id;
}

std::vector<pid_t> LiveGroupMembers(pid_t pgid) {
  std::vector<pid_t> members;
  // Kernel threads report group 0, so a 0 must not reach the comparison.
  if (pgid <= 0) return members;
  for (pid_t pid : AllProcesses()) {
    std::optional<ProcStat> stat = ReadProcStat(pid);
    if (stat && stat->pgrp == pgid && stat->state != 'Z' && stat->state != 'X') members.push_back(pid);
  }
  return members;
}

bool GroupListens(pid_t pgid) {
  const std::set<unsigned long> inodes = posix::ListeningSocketInodes("/proc");
  if (inodes.empty()) return false;
  for (pid_t pid : LiveGroupMembers(pgid)) {
    if (posix::HoldsSocket("/proc", pid, inodes)) return true;
  }
  return false;
}

std::vector<std::string> ServiceEnvironment(const std::string& marker) {
  std::vector<std::string> environment = {"PATH=" + std::string(kServicePath), "LANG=C.UTF-8"};
  if (!marker.empty()) environment.push_back(marker);
  return environment;
}

namespace {

// The set-up of a forked child before its exec, with async-signal-safe calls only: a session of its
// own, the default signal handling, `fds` as its descriptors 0 to 3 (inherited by the exec) and no
// others, and the root folder to work in.
void SetUpChild(const int (&fds)[4]) {
  ::setsid();
  // A blocked or ignored signal stays so across exec; without this reset the service could miss
  // the signal meant to stop it.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  // Moved above 0-3 first, so that no dup2 below overwrites one still to be placed.
  int moved[4];
  for (int i = 0; i < 4; ++i) moved[i] = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 10);
  // The copies made by dup2 lose close-on-exec, so 0 to 3 survive the exec. SpawnDetached sets the
  // flag on 3 again for its report pipe.
  for (int i = 0; i < 4; ++i) ::dup2(moved[i], i);
  if (::close_range(4, ~0U, 0) != 0) {
    for (int fd = 4; fd < 65536; ++fd) ::close(fd);
  }
  if (::chdir("/") != 0) {
    // Nowhere better to go; the child keeps the caller's folder.
  }
}

}  // namespace

SpawnResult SpawnDetached(const std::vector<std::string>& args, const std::string& logPath,
                          const std::string& marker) {
  SpawnResult result;
  if (args.empty()) {
    result.error = EINVAL;
    return result;
  }
  // Everything the child needs is prepared here: after fork it only calls async-signal-safe functions.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // envp points into these strings, so the vector must not change or go away before the exec.
  std::vector<std::string> environment = ServiceEnvironment(marker);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int log = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (log < 0) {
    result.error = errno;
    return result;
  }
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int report[2];  // the child writes errno here when exec fails; exec closes it otherwise
  if (null < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    result.error = errno;
    ::close(log);
    if (null >= 0) ::close(null);
    return result;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    result.error = errno;
  } else if (pid == 0) {
    // The caller's pipes must not reach the service, or whoever reads the caller's output would wait
    // for the service to end. Only 0-2 and the report pipe (close-on-exec) stay.
    SetUpChild({null, log, log, report[1]});
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ::execvpe(argv[0], argv.data(), envp.data());
    const int err = errno;
    ssize_t ignored = ::write(3, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  } else {
    result.pid = pid;
  }
  ::close(report[1]);
  ::close(log);
  ::close(null);
  // The end of the pipe (0 bytes) means the exec went through; a whole int is the errno of a
  // failed one. The parent's own write end has to be closed before this read, or the end would not
  // come.
  if (result.pid > 0) {
    int err = 0;
    ssize_t n;
    do {
      n = ::read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof err)) {
      ::waitpid(result.pid, nullptr, 0);
      // The failed child has been reaped just above, so its id must not be handed out.
      result.pid = -1;
      result.error = err;
    }
  }
  ::close(report[0]);
  return result;
}

// There is no report pipe here: success means only that the fork worked. out, err and extra stay
// open in the caller, which closes its own copies.
SpawnResult SpawnSelf(const std::vector<std::string>& args, int out, int err, int extra) {
  SpawnResult result;
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) {
    result.error = errno;
    return result;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    result.error = errno;
  } else if (pid == 0) {
    SetUpChild({null, out, err, extra});
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);  // the caller reads no answer and finds this exit code
  } else {
    result.pid = pid;
  }
  ::close(null);
  return result;
}

bool WaitExitFor(int pidfd, int ms) {
  if (pidfd < 0) {
    SleepMs(ms);
    return false;
  }
  return posix::WaitForExit(pidfd, ms) == posix::ExitWait::Exited;
}

long long NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // 12 s and 345678901 ns give 12345.
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(int ms) {
  timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the remaining time back into pause, so a signal does not shorten the sleep.
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

int EnvMs(const char* name, int def) {
  const char* value = std::getenv(name);
  // Nine digits at most keep the value within an int; "-5", "1.5" and an empty value give def.
  if (value == nullptr || !IsNumber(value) || std::strlen(value) > 9) return def;
  return std::atoi(value);
}

}  // namespace runner::standins
