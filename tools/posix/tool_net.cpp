// net start / net stop: runs a registered service as a detached process group and ends it, answering
// in the words of the Windows tool (exit code 2 on failure).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/base/lines.h"
#include "core/util/error.h"
#include "core/util/text.h"
#include "registry.h"
#include "sys/posix/pidfd.h"
#include "tools.h"

namespace runner::standins {

namespace {

// How often a starting service is looked at for a listening socket, which no event announces; its
// death wakes the wait at once.
constexpr int kReadyCheckMs = 10;
constexpr int kLogTailLines = 20;

int Syntax() {
  std::cerr << "The syntax of this command is:\n\nNET START | STOP service\n\n";
  return 1;
}

// "More help is available by typing NET HELPMSG n." closes every message of the tool.
int HelpMessage(const std::string& text, int helpNumber) {
  std::cerr << text << "\n\nMore help is available by typing NET HELPMSG " << helpNumber << ".\n\n";
  return 2;
}

int SystemErrorMessage(int code, const std::string& detail) {
  std::cerr << "System error " << code << " has occurred.\n\n" << ErrorText(code) << "\n\n";
  if (!detail.empty()) std::cerr << detail << "\n";
  return 2;
}

int ErrnoToWindows(int err) {
  if (err == ENOENT || err == ENOTDIR) return kErrorFileNotFound;
  if (err == EACCES || err == EPERM) return kErrorAccessDenied;
  return kErrorInvalidParameter;
}

std::string LocalTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::size_t FileSize(const std::string& path) {
  try {
    return ReadFileBytes(path).size();
  } catch (const RunnerError&) {
    return 0;
  }
}

// The last lines the service wrote to its log since offset.
std::vector<std::string> LogTail(const std::string& path, std::size_t offset) {
  std::string bytes;
  try {
    bytes = ReadFileBytes(path);
  } catch (const RunnerError&) {
    return {};
  }
  std::vector<std::string> lines = SplitLines(offset < bytes.size() ? bytes.substr(offset) : std::string());
  if (lines.size() > kLogTailLines) lines.erase(lines.begin(), lines.end() - kLogTailLines);
  return lines;
}

std::string EndText(int status) {
  if (WIFEXITED(status)) return "ended with exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

void AppendToLog(const std::string& path, const std::string& text) {
  // The log is a help for the reader; a service starts without it.
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// How a stop (or the clean-up of what an earlier run left) went.
struct Ending {
  bool gone = false;    // no process of the service is left
  bool killed = false;  // the bound was over: SIGKILL was needed
  int termsSent = 0;    // SIGTERMs sent to the service's processes
};

// SIGTERM to every process of the service, then time for a clean shutdown (a database flushes its
// files); the request is repeated every repeatMs while a process is left, because a server may drop
// one that comes while it is still starting (MariaDB does between opening its port and having
// finished its start) and would otherwise run on until the bound. A hard kill only when the bound is
// over. Each repeat and the kill are written to the service's log, where the reader of the server's
// own lines looks.
// who names the run in the log ("net stop vozuzev").
Ending EndService(const std::string& marker, const std::string& log, const std::string& who, int timeoutMs) {
  const int repeatMs = std::max(1, EnvMs("RUNNER_SERVICE_TERM_REPEAT_MS", 1000));
  const long long begun = NowMs();
  const long long deadline = begun + timeoutMs;
  Ending ending;
  HeldProcesses held;
  for (;;) {
    if (ending.termsSent > 0) {
      AppendToLog(log, "---- " + who + " at " + LocalTimeText() + ": still running " +
                           std::to_string(NowMs() - begun) + " ms after SIGTERM; SIGTERM sent again\n");
    }
    held.Take(SignalMarked(marker, SIGTERM));
    ++ending.termsSent;
    if (WaitMarkedGone(marker, std::min(deadline, NowMs() + repeatMs), held)) {
      ending.gone = true;
      return ending;
    }
    if (NowMs() >= deadline) break;
  }
  ending.killed = true;
  AppendToLog(log, "---- " + who + " at " + LocalTimeText() + ": still running " +
                       std::to_string(NowMs() - begun) + " ms after the first of " +
                       std::to_string(ending.termsSent) + " SIGTERM; its processes are killed (SIGKILL)\n");
  held.Take(SignalMarked(marker, SIGKILL));
  ending.gone = WaitMarkedGone(marker, NowMs() + 10000, held);
  return ending;
}

int StopTimeoutMs() { return EnvMs("RUNNER_SERVICE_STOP_TIMEOUT_MS", 60000); }

// What a run whose process has ended left has no shutdown of its own to finish, and a query that asks
// should not wait long: killed after this.
constexpr int kSettleTimeoutMs = 5000;

// What an earlier run left behind once its registered process ended (workers of a killed Apache,
// holding the port and serving with the old configuration) is ended before the service starts again
// or when it is stopped: the service is its registered process, and these are no longer part of it.
// False when some of them survived SIGKILL.
// command is "start" or "stop".
bool EndLeftovers(Registry& registry, const std::string& name, const std::string& shown,
                  const std::string& command) {
  const std::string marker = registry.Marker(name);
  if (MarkedProcesses(marker).empty()) return true;
  const Ending ending =
      EndService(marker, registry.LogPath(name),
                 "net " + command + " " + name + " (what an earlier run left)", StopTimeoutMs());
  if (!ending.gone) return false;
  std::cout << "Processes left from an earlier run of the " << shown << " service were ended"
            << (ending.killed ? " (SIGKILL)." : ".") << std::endl;
  return true;
}

// How one run of a service began: its process listens on a TCP socket (a server is ready for its
// clients) or is still alive when the start time is over (a service without a socket): started; or it
// died meanwhile (status), or could not be run (spawned.pid < 0).
struct RunStart {
  SpawnResult spawned;
  bool started = false;
  int status = 0;
  std::size_t logOffset = 0;
};

// Runs the service's command line as its new run and waits for how it began; the record gets the
// run's process. who names the run in the log ("net start vozuzev"). The caller is its parent.
RunStart BeginRun(Registry& registry, const ServiceEntry& entry, RunRecord& record, const std::string& who) {
  const std::string& name = entry.name;
  const std::string log = registry.LogPath(name);
  AppendToLog(log, "---- " + who + " at " + LocalTimeText() + ": " + entry.binPath + "\n");
  RunStart run;
  run.logOffset = FileSize(log);
  run.spawned = SpawnDetached(SplitWindowsCommandLine(entry.binPath), log, registry.Marker(name));
  if (run.spawned.pid < 0) return run;
  const pid_t pid = run.spawned.pid;
  record.service.pid = pid;
  record.service.startTime = 0;
  if (std::optional<ProcStat> stat = ReadProcStat(pid)) record.service.startTime = stat->startTime;
  registry.WriteRun(name, record);

  const long long deadline = NowMs() + EnvMs("RUNNER_SERVICE_START_TIMEOUT_MS", 30000);
  const int process = posix::OpenPidFd(pid);
  for (;;) {
    if (::waitpid(pid, &run.status, WNOHANG) == pid) break;
    if (GroupListens(pid) || NowMs() >= deadline) {
      run.started = true;
      break;
    }
    WaitExitFor(process, kReadyCheckMs);
  }
  if (process >= 0) ::close(process);
  return run;
}

// What the ended run of a service left is ended (EndRun: and the run forgotten); false when some of
// it survived SIGKILL (the record then stays for the next start or stop to say so).
bool EndWhatWasLeft(Registry& registry, const std::string& name, const std::string& who) {
  const std::string marker = registry.Marker(name);
  return MarkedProcesses(marker).empty() ||
         EndService(marker, registry.LogPath(name), who, std::min(StopTimeoutMs(), kSettleTimeoutMs)).gone;
}

bool EndRun(Registry& registry, const std::string& name, const std::string& who) {
  if (!EndWhatWasLeft(registry, name, who)) return false;
  registry.ClearRun(name);
  return true;
}

int Start(Registry& registry, const ServiceEntry& entry) {
  const std::string& name = entry.name;
  const std::string& shown = entry.displayName.empty() ? name : entry.displayName;
  if (entry.deletePending) return SystemErrorMessage(kErrorMarkedForDelete, {});
  if (registry.StateOf(name) == ServiceState::Running) {
    return HelpMessage("The requested service has already been started.", 2182);
  }
  if (!EndLeftovers(registry, name, shown, "start")) {
    return SystemErrorMessage(kErrorServiceBusy, "Processes of an earlier run of the " + shown +
                                                     " service survived SIGKILL; it cannot be started.");
  }
  std::vector<std::string> args = SplitWindowsCommandLine(entry.binPath);
  if (args.empty() || args.front().empty()) {
    return SystemErrorMessage(kErrorInvalidParameter,
                              "The registered command line names no program: " + entry.binPath);
  }
  std::cout << "The " << shown << " service is starting." << std::endl;

  RunRecord record;
  record.controller = Self();
  record.pending = "start";
  registry.WriteRun(name, record);

  // The service's supervisor starts it, as its parent, and stays with it to restart it when it fails
  // (the service manager's part); it says here how the start went and ends that answer with the exit
  // code on descriptor 3. This process keeps the service's lock meanwhile.
  int out[2];
  int err[2];
  int verdict[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(verdict, O_CLOEXEC) != 0) {
    registry.ClearRun(name);
    return SystemErrorMessage(ErrnoToWindows(errno),
                              std::string("Can not make a pipe: ") + std::strerror(errno));
  }
  const SpawnResult supervisor = SpawnSelf({"runner-standin", "supervise", name}, out[1], err[1], verdict[1]);
  for (int fd : {out[1], err[1], verdict[1]}) ::close(fd);
  int code = -1;
  if (supervisor.pid > 0) {
    std::cout.flush();
    std::vector<pollfd> open = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {verdict[0], POLLIN, 0}};
    while (!open.empty()) {
      if (::poll(open.data(), open.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (auto it = open.begin(); it != open.end();) {
        if (it->revents == 0) {
          ++it;
          continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(it->fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          it = open.erase(it);
          continue;
        }
        if (it->fd == verdict[0]) {
          code = static_cast<unsigned char>(buffer[n - 1]);
        } else {
          const int to = it->fd == out[0] ? 1 : 2;
          for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w <= 0) break;
            done += w;
          }
        }
        it->revents = 0;
        ++it;
      }
    }
  }
  for (int fd : {out[0], err[0], verdict[0]}) ::close(fd);
  if (code >= 0) return code;
  int status = 0;
  if (supervisor.pid > 0) ::waitpid(supervisor.pid, &status, 0);
  registry.ClearRun(name);
  return SystemErrorMessage(
      kErrorServiceBusy,
      supervisor.pid > 0
          ? "The supervisor of the service " + EndText(status) + " before it could say how the start went."
          : std::string("Can not start the supervisor of the service: ") + std::strerror(supervisor.error));
}

// Every process of the service ends, found by its marker: a recorded id may since belong to another
// program. A service that is not started still has what its earlier run left ended.
int Stop(Registry& registry, const ServiceEntry& entry) {
  const std::string& name = entry.name;
  const std::string& shown = entry.displayName.empty() ? name : entry.displayName;
  if (registry.StateOf(name) != ServiceState::Running) {
    if (!EndLeftovers(registry, name, shown, "stop")) {
      std::cerr << "Processes left from an earlier run of the " << shown << " service survived SIGKILL.\n";
    } else {
      // Also the run whose process died and that its supervisor is about to start again: after a stop
      // nothing comes back.
      registry.ClearRun(name);
    }
    return HelpMessage("The " + shown + " service is not started.", 3521);
  }
  std::cout << "The " << shown << " service is stopping." << std::endl;
  RunRecord record = registry.ReadRun(name).value_or(RunRecord{});
  record.controller = Self();
  record.pending = "stop";
  registry.WriteRun(name, record);

  const int timeoutMs = StopTimeoutMs();
  const Ending ending =
      EndService(registry.Marker(name), registry.LogPath(name), "net stop " + name, timeoutMs);
  if (!ending.gone) {
    registry.WriteRun(name, RunRecord{record.service, {}, {}, {}});
    std::cerr << "The " << shown << " service could not be stopped: its processes survived SIGKILL.\n";
    return 2;
  }
  registry.ClearRun(name);
  if (entry.deletePending) registry.Remove(name);
  if (ending.killed) {
    std::cout << "The " << shown << " service did not stop within " << timeoutMs / 1000
              << " seconds after SIGTERM; its processes were killed (SIGKILL)." << std::endl;
  }
  std::cout << "The " << shown << " service was stopped successfully.\n\n";
  return 0;
}

// The supervisor has decided that its ended run is not started again: from now on the service reads
// stopped, as a service manager marks a service whose process ended with no restart to come, while
// the supervisor, still holding the service's lock, ends what the run left and then forgets it. It
// stays the run's controller meanwhile, with nothing pending, so a start or a stop waits for it.
void EndWithoutRestart(Registry& registry, const std::string& name, const ProcessId& self) {
  RunRecord settling = registry.ReadRun(name).value_or(RunRecord{});
  settling.controller = self;
  settling.pending.clear();
  settling.supervisor = {};
  registry.WriteRun(name, settling);
  EndRun(registry, name, "the supervisor of " + name + " (what the ended run left)");
}

// The supervisor's own record of the run it watches: the run whose process it started (child), not
// stopped nor started anew by anyone since.
bool Watched(const std::optional<RunRecord>& record, pid_t child, const ProcessId& self) {
  return record && record->service.pid == child && record->pending.empty() &&
         record->supervisor.pid == self.pid && record->supervisor.startTime == self.startTime;
}

int WaitChild(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The service manager's part after a good start: waits for the run's process to end. Ended by a
// stop (which forgets the run while it holds the service's lock, so the lock tells a stop and a crash
// apart) or replaced by a new start, the run is left alone; ended on its own, it is a failure, and the
// service's failure actions ("sc failure") say whether it is started again and after what delay.
// Every failure and restart is written to the service's log.
void Supervise(Registry& registry, const std::string& name, pid_t child) {
  const ProcessId self = Self();
  const std::string log = registry.LogPath(name);
  int failures = 0;
  long long lastFailure = 0;
  int status = WaitChild(child);
  for (;;) {
    std::optional<Registry::Lock> lock = registry.LockService(name, true);
    if (!Watched(registry.ReadRun(name), child, self)) return;
    std::optional<ServiceEntry> entry = registry.Find(name);
    const long long now = NowMs();
    if (entry && failures > 0 && now - lastFailure >= 1000LL * entry->failure.resetSeconds) failures = 0;
    ++failures;
    lastFailure = now;
    const FailureAction action =
        entry && !entry->deletePending ? ActionFor(entry->failure, failures) : FailureAction{};
    const std::string ended = "---- " + name + " at " + LocalTimeText() + ": its process " + EndText(status) +
                              " without a stop (failure " + std::to_string(failures) + " in a row)";
    if (!action.restart) {
      const bool limited = entry && !entry->failure.actions.empty();
      AppendToLog(log, ended + "; it is not started again" +
                           (limited ? ": its failure actions start it again no more often in a row" : "") +
                           "\n");
      EndWithoutRestart(registry, name, self);
      return;
    }
    AppendToLog(log, ended + "; it is started again in " + std::to_string(action.delayMs) + " ms\n");
    lock.reset();
    SleepMs(action.delayMs);
    lock = registry.LockService(name, true);
    std::optional<RunRecord> record = registry.ReadRun(name);
    if (!Watched(record, child, self)) return;  // stopped or started anew meanwhile
    entry = registry.Find(name);
    if (!entry || entry->deletePending) {
      EndWithoutRestart(registry, name, self);
      return;
    }
    record->controller = self;
    record->pending = "start";
    registry.WriteRun(name, *record);
    // What the ended run left (a killed Apache's workers on its port) goes first, as before any start.
    if (!EndWhatWasLeft(registry, name, "restart of " + name + " (what the ended run left)")) {
      AppendToLog(log, "---- " + name + ": processes of the ended run survived SIGKILL; not started again\n");
      registry.WriteRun(name, RunRecord{record->service, {}, {}, {}});
      return;
    }
    const RunStart run = BeginRun(registry, *entry, *record, "restart of " + name);
    if (run.spawned.pid < 0) {
      AppendToLog(log, "---- " + name + ": can not run \"" + entry->binPath +
                           "\": " + std::strerror(run.spawned.error) + "; not started again\n");
      registry.ClearRun(name);
      return;
    }
    child = run.spawned.pid;
    record->controller = {};
    record->pending.clear();
    // The log says so before the service reads as running: whoever sees it running finds the line.
    if (run.started) {
      AppendToLog(log, "---- " + name + " at " + LocalTimeText() + ": started again (process " +
                           std::to_string(child) + ")\n");
    }
    registry.WriteRun(name, *record);
    if (!run.started) {
      status = run.status;  // died while starting: the next failure in a row
      continue;
    }
    lock.reset();
    status = WaitChild(child);
  }
}

// Another net start or stop is under way (a live net process controls the run with a pending start
// or stop): the Windows tool turns a second one down as busy. Whoever else holds the service's lock is
// about to let go and is waited for: the supervisor deciding about a run that died, starting it again
// or ending what a run it does not restart left, or a query ending what an ended run left. Which of
// them held it may have finished by the time the record is read, so a record that names none of them
// is waited for too.
bool NetCommandAtWork(const std::optional<RunRecord>& record) {
  if (!record || record->pending.empty() || !IsAlive(record->controller)) return false;
  return record->controller.pid != record->supervisor.pid ||
         record->controller.startTime != record->supervisor.startTime;
}

// Ends the answer to net start: its exit code on descriptor 3; the supervisor's output goes nowhere
// from then on, so net start ends and its caller reads the end of its output.
void Answer(int code) {
  std::cout.flush();
  std::cerr.flush();
  const unsigned char byte = static_cast<unsigned char>(code);
  ssize_t ignored = ::write(3, &byte, 1);
  (void)ignored;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(null);
  }
  ::close(3);
}

}  // namespace

int SuperviseMain(const std::vector<std::string>& args) {
  if (args.size() != 1 || ::fcntl(3, F_GETFD) < 0) {
    std::cerr << "runner-standin supervise is started by net start, not by hand.\n";
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);  // net start may be gone while the answer is written
  const std::string& name = args[0];
  Registry registry = Registry::Open();
  std::optional<ServiceEntry> entry = registry.Find(name);
  std::optional<RunRecord> record = registry.ReadRun(name);
  if (!entry || !record) {
    Answer(SystemErrorMessage(kErrorServiceMissing, {}));
    return 2;
  }
  const std::string& shown = entry->displayName.empty() ? entry->name : entry->displayName;
  record->supervisor = Self();
  const RunStart run = BeginRun(registry, *entry, *record, "net start " + entry->name);
  if (run.spawned.pid < 0) {
    registry.ClearRun(entry->name);
    std::cout.flush();
    const std::vector<std::string> program = SplitWindowsCommandLine(entry->binPath);
    Answer(SystemErrorMessage(ErrnoToWindows(run.spawned.error), "Can not run \"" + program.front() + "\": " +
                                                                     std::strerror(run.spawned.error)));
    return 2;
  }
  if (!run.started) {
    registry.ClearRun(entry->name);
    const std::string log = registry.LogPath(entry->name);
    std::cout << "The " << shown << " service could not be started." << std::endl;
    std::cerr << "\nThe service did not report an error.\n\nMore help is available by typing NET HELPMSG "
                 "3534.\n\n"
              << "Its process " << EndText(run.status) << ". The last lines of its log " << log << ":\n";
    for (const std::string& line : LogTail(log, run.logOffset)) std::cerr << "  " << line << "\n";
    Answer(2);
    return 2;
  }
  record->pending.clear();
  record->controller = {};
  registry.WriteRun(entry->name, *record);
  std::cout << "The " << shown << " service was started successfully.\n\n";
  Answer(0);
  Supervise(registry, entry->name, run.spawned.pid);
  return 0;
}

void SettleEndedRun(Registry& registry, const std::string& name) {
  // Cheap in the usual cases: a stop or a failed start forgets its run, a running service is running.
  const auto ended = [&] {
    return registry.StateOf(name) == ServiceState::Stopped && registry.ReadRun(name);
  };
  try {
    if (!ended()) return;
    std::optional<Registry::Lock> lock = registry.LockService(name, false);
    if (!lock || !ended()) return;
    // What survived SIGKILL is for the next start or stop to report.
    EndRun(registry, name, "sc query " + name + " (what an ended run left)");
  } catch (const ServiceError&) {
    // A registry this user may read but not change: the state is still answered.
  }
}

int NetMain(const std::vector<std::string>& args) {
  if (args.size() != 2) return Syntax();
  const std::string command = ToLowerAscii(args[0]);
  if (command != "start" && command != "stop") return Syntax();
  try {
    Registry registry = Registry::Open();
    std::optional<ServiceEntry> entry = registry.Find(args[1]);
    if (!entry) return HelpMessage("The service name is invalid.", 2185);
    std::optional<Registry::Lock> lock = registry.LockService(entry->name, false);
    // A start or a stop waits while the service's supervisor decides about a run that died, starts it
    // again or ends what it left, and then finds what it left (stopped, or running anew): a crash just
    // before either must not turn it down as busy.
    if (!lock && !NetCommandAtWork(registry.ReadRun(entry->name))) {
      lock = registry.LockService(entry->name, true);
    }
    if (!lock) return HelpMessage("The service is starting or stopping.  Please try again later.", 2189);
    entry = registry.Find(entry->name);  // deleted before the lock was ours?
    if (!entry) return HelpMessage("The service name is invalid.", 2185);
    return command == "start" ? Start(registry, *entry) : Stop(registry, *entry);
  } catch (const ServiceError& e) {
    std::cout.flush();
    return SystemErrorMessage(e.code(), e.what());
  }
}

}  // namespace runner::standins
