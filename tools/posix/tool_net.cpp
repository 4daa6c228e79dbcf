// net start / net stop: runs a registered service as a detached process group and ends it, answering
// in the words of the Windows tool (exit code 2 on failure).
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

  const std::string log = registry.LogPath(name);
  AppendToLog(log, "---- net start " + name + " at " + LocalTimeText() + ": " + entry.binPath + "\n");
  const std::size_t offset = FileSize(log);
  RunRecord record;
  record.controller = Self();
  record.pending = "start";
  registry.WriteRun(name, record);

  SpawnResult spawned = SpawnDetached(args, log, registry.Marker(name));
  if (spawned.pid < 0) {
    registry.ClearRun(name);
    std::cout.flush();
    return SystemErrorMessage(ErrnoToWindows(spawned.error),
                              "Can not run \"" + args.front() + "\": " + std::strerror(spawned.error));
  }
  record.service.pid = spawned.pid;
  if (std::optional<ProcStat> stat = ReadProcStat(spawned.pid)) record.service.startTime = stat->startTime;
  registry.WriteRun(name, record);

  // Started means: it listens on a TCP socket (a server is ready for its clients), or it is still
  // alive when the start time is over (a service without a socket). A death meanwhile is a failure.
  const long long deadline = NowMs() + EnvMs("RUNNER_SERVICE_START_TIMEOUT_MS", 30000);
  const int process = posix::OpenPidFd(spawned.pid);
  for (;;) {
    int status = 0;
    if (::waitpid(spawned.pid, &status, WNOHANG) == spawned.pid) {
      if (process >= 0) ::close(process);
      registry.ClearRun(name);
      std::cout << "The " << shown << " service could not be started." << std::endl;
      std::cerr << "\nThe service did not report an error.\n\nMore help is available by typing NET HELPMSG "
                   "3534.\n\n"
                << "Its process " << EndText(status) << ". The last lines of its log " << log << ":\n";
      for (const std::string& line : LogTail(log, offset)) std::cerr << "  " << line << "\n";
      return 2;
    }
    if (GroupListens(spawned.pid) || NowMs() >= deadline) break;
    WaitExitFor(process, kReadyCheckMs);
  }
  if (process >= 0) ::close(process);
  record.pending.clear();
  registry.WriteRun(name, record);
  std::cout << "The " << shown << " service was started successfully.\n\n";
  return 0;
}

// Every process of the service ends, found by its marker: a recorded id may since belong to another
// program. A service that is not started still has what its earlier run left ended.
int Stop(Registry& registry, const ServiceEntry& entry) {
  const std::string& name = entry.name;
  const std::string& shown = entry.displayName.empty() ? name : entry.displayName;
  if (registry.StateOf(name) != ServiceState::Running) {
    if (!EndLeftovers(registry, name, shown, "stop")) {
      std::cerr << "Processes left from an earlier run of the " << shown << " service survived SIGKILL.\n";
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
    registry.WriteRun(name, RunRecord{record.service, {}, {}});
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

}  // namespace

void SettleEndedRun(Registry& registry, const std::string& name) {
  // Cheap in the usual cases: a stop or a failed start forgets its run, a running service is running.
  const auto ended = [&] {
    return registry.StateOf(name) == ServiceState::Stopped && registry.ReadRun(name);
  };
  try {
    if (!ended()) return;
    std::optional<Registry::Lock> lock = registry.LockService(name, false);
    if (!lock || !ended()) return;
    const std::string marker = registry.Marker(name);
    const bool left = !MarkedProcesses(marker).empty();
    if (left && !EndService(marker, registry.LogPath(name), "sc query " + name + " (what an ended run left)",
                            std::min(StopTimeoutMs(), kSettleTimeoutMs))
                     .gone) {
      return;  // survived SIGKILL: the next start or stop says so
    }
    registry.ClearRun(name);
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
