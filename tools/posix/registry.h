#pragma once
// The registry of services shared by sc and net: one folder for the whole machine when run by root (so a
// service that another runtime registered is seen), one per user otherwise, as a user's own services
// are; one entry file per service with its registered command line,
// one run file while a process of it exists, and its log. Every file is replaced atomically, so a
// reader never sees half an entry. Service names are compared without regard to case, as on Windows.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "proc.h"
#include "sys/posix/file_lock.h"
#include "sys/sc_answers.h"

namespace runner::standins {

// The Windows error numbers the stand-ins report.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorInvalidName = 123;
inline constexpr int kErrorServiceMissing = 1060;
inline constexpr int kErrorServiceBusy = 1061;
inline constexpr int kErrorMarkedForDelete = 1072;
inline constexpr int kErrorServiceExists = 1073;

// The system's text of an error number ("Access is denied.").
std::string ErrorText(int code);

// A failure with its Windows error number; detail names what went wrong on this machine.
class ServiceError : public std::runtime_error {
 public:
  ServiceError(int code, const std::string& detail) : std::runtime_error(detail), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// What the service manager does when a service's process ends without a stop, as "sc failure" sets
// it: the Nth failure in a row takes the Nth action, the last one for every failure after it; a
// failure count goes back to 0 after resetSeconds without a failure.
struct FailureAction {
  bool restart = false;  // otherwise nothing is done
  int delayMs = 0;
};
struct FailureActions {
  int resetSeconds = 0;
  std::vector<FailureAction> actions;
};

// The actions of "actions= restart/2000/restart/5000//0" without "actions= ": action and delay pairs
// separated by "/", each action "restart" or empty (none); nullopt with the reason in `problem` for
// anything else (the service manager's "run" and "reboot" are not offered here).
std::optional<std::vector<FailureAction>> ParseFailureActions(const std::string& text, std::string& problem);
std::string FormatFailureActions(const std::vector<FailureAction>& actions);

// The action for the failure-th failure in a row (from 1): none without actions.
FailureAction ActionFor(const FailureActions& failure, int failures);

struct ServiceEntry {
  std::string name;
  std::string binPath;  // the command line, split by the Windows rules when started
  std::string displayName;
  bool deletePending = false;  // deleted while running: goes when it stops
  FailureActions failure;
};

// A service here is stopped, running, or starting or stopping while a net process does so.
using ServiceState = ScState;

struct RunRecord {
  ProcessId service;     // the process group leader; pid 0 before it was started
  ProcessId controller;  // the net process starting or stopping it, or the supervisor restarting it
                         // (or, with nothing pending, ending what a run it does not restart left)
  std::string pending;   // "start", "stop" or empty
  ProcessId supervisor;  // the process that started the service and restarts it when it fails
};

// Letters, digits, "_", "-" and "." (not first), at most 80 characters.
bool ValidServiceName(const std::string& name);

class Registry {
 public:
  // The folder of FolderFor(...) for this process; created when missing (0755 for the machine's,
  // 0700 for a user's). Throws ServiceError 5 naming the folder when it cannot be created, is no
  // folder, or cannot be written. toLook: a query, which finds no service where there is no folder
  // and makes none.
  static Registry Open(bool toLook = false);
  // $RUNNER_SERVICES_DIR when set; else root's /var/lib/runner-services; else the user's
  // $XDG_STATE_HOME/runner-services, $HOME/.local/state/runner-services without it (an XDG value
  // that is not an absolute path is ignored, as the XDG rules say). Empty values count as unset.
  static std::string FolderFor(bool root, const char* override, const char* stateHome, const char* home);
  explicit Registry(std::string folder) : folder_(std::move(folder)) {}

  std::vector<ServiceEntry> All();
  // nullopt when not registered. A service deleted while running is removed here once it stopped.
  std::optional<ServiceEntry> Find(const std::string& name);
  // Throws ServiceError 1073 when a service of that name exists.
  void Create(const ServiceEntry& entry);
  void Write(const ServiceEntry& entry);
  void Remove(const std::string& name);

  std::optional<RunRecord> ReadRun(const std::string& name) const;
  void WriteRun(const std::string& name, const RunRecord& record);
  void ClearRun(const std::string& name);
  // Running while the service's registered process (the leader net start recorded) lives and carries
  // the service's marker; workers it left after it died do not count. The pending states while a
  // net process starts or stops it, and starting while its supervisor lives after that process died
  // (it is started again, or the supervisor is about to say it is not).
  ServiceState StateOf(const std::string& name) const;
  // The environment entry of the service's processes (ServiceMarker).
  std::string Marker(const std::string& name) const;
  std::string LogPath(const std::string& name) const;

  // An exclusive lock of one service for the operations that change it; released when destroyed.
  using Lock = posix::FileLock;
  // wait false: nullopt when another process holds the lock.
  std::optional<Lock> LockService(const std::string& name, bool wait);

 private:
  std::string PathOf(const std::string& name, const char* suffix) const;
  std::optional<ServiceEntry> ReadEntry(const std::string& path) const;
  std::string folder_;
};

}  // namespace runner::standins
