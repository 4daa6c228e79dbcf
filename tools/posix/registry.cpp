/*
 * Keeps each service as small text files in one folder: settings in .service, the processes of the
 * current run in .run, beside a .lock and a .log. Open chooses and checks the folder, and the
 * other methods read the files anew on each call, so separate processes share their state through
 * the folder and not through memory. StateOf weighs the run record against the processes that
 * really live. Find builds on it to finish a deletion that had to wait for the service to stop,
 * under that service's lock. Failures are thrown as ServiceError with a Windows error code.
 */
#include "registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/base/lines.h"
#include "core/util/error.h"
#include "core/util/text.h"
#include "platform/files.h"

namespace runner::standins {

namespace {

constexpr const char* kDefaultFolder = "/var/lib/runner-services";
constexpr const char* kEntrySuffix = ".service";

using Fields = std::map<std::string, std::string>;

// "key=value" lines; the value is everything after the first "=".
Fields ParseFields(const std::string& bytes) {
  Fields fields;
  for (const std::string& line : SplitLines(bytes)) {
    std::size_t eq = line.find('=');
    // A line without "=" is skipped, and of a repeated key the last value stays. "binPath=httpd -D
    // a=b" gives the value "httpd -D a=b".
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// Nothing is escaped, so a line break inside a value would read back as a further field; Write
// refuses such texts beforehand.
std::string FormatFields(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string bytes;
  for (const auto& [key, value] : fields) bytes += key + "=" + value + "\n";
  return bytes;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

std::optional<std::string> ReadIfExists(const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
  try {
    return ReadFileBytes(path);
  } catch (const RunnerError&) {
    return std::nullopt;  // removed meanwhile
  }
}

// A missing key leaves 0, which IsAlive takes as no process at all.
ProcessId ToProcessId(const Fields& fields, const std::string& pidKey, const std::string& startKey) {
  ProcessId id;
  auto pid = fields.find(pidKey);
  auto start = fields.find(startKey);
  if (pid != fields.end()) id.pid = static_cast<pid_t>(std::atol(pid->second.c_str()));
  if (start != fields.end()) id.startTime = std::strtoull(start->second.c_str(), nullptr, 10);
  return id;
}

void WriteOrDeny(const std::string& path, const std::string& bytes) {
  try {
    WriteFileAtomic(path, bytes);
  } catch (const RunnerError& e) {
    // Callers handle ServiceError with a code, so a failed write is turned into one, whatever its
    // cause; the cause stays in the text.
    throw ServiceError(kErrorAccessDenied, e.what());
  }
}

}  // namespace

std::string ErrorText(int code) {
  switch (code) {
    case kErrorFileNotFound:
      return "The system cannot find the file specified.";
    case kErrorAccessDenied:
      return "Access is denied.";
    case kErrorInvalidParameter:
      return "The parameter is incorrect.";
    case kErrorInvalidName:
      return "The filename, directory name, or volume label syntax is incorrect.";
    case kErrorServiceMissing:
      return "The specified service does not exist as an installed service.";
    case kErrorServiceBusy:
      return "The service cannot accept control messages at this time.";
    case kErrorMarkedForDelete:
      return "The specified service has been marked for deletion.";
    case kErrorServiceExists:
      return "The specified service already exists.";
    default:
      return "The operation failed.";
  }
}

// Splits at each "/" and reads the parts in pairs: "restart/60000//0" gives restart, 60000, empty,
// 0, hence a restart after 60000 ms and then no action. An empty text is a valid empty list; only
// a nullopt means an error, with its reason in problem.
std::optional<std::vector<FailureAction>> ParseFailureActions(const std::string& text, std::string& problem) {
  std::vector<FailureAction> actions;
  if (text.empty()) return actions;
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // "restart/5000/restart" has three parts, so the last action lacks its delay.
  if (parts.size() % 2 != 0) {
    problem = "actions= takes pairs of an action and its delay in milliseconds: \"" + text + "\"";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    const std::string action = ToLowerAscii(parts[i]);
    const std::string& delay = parts[i + 1];
    if (action != "restart" && !action.empty()) {
      problem = "Only the action restart (or none, empty) is offered here, not \"" + parts[i] + "\".";
      return std::nullopt;
    }
    // Nine digits at most, so that atoi below stays within an int.
    if (delay.empty() || delay.size() > 9 || delay.find_first_not_of("0123456789") != std::string::npos) {
      problem = "The delay of an action is a number of milliseconds, not \"" + delay + "\".";
      return std::nullopt;
    }
    actions.push_back({action == "restart", std::atoi(delay.c_str())});
  }
  return actions;
}

// The reverse of ParseFailureActions: a restart after 5000 ms followed by no action after 0 ms
// becomes "restart/5000//0". An action that is not a restart keeps its empty place, or the pairs
// would shift on reading.
std::string FormatFailureActions(const std::vector<FailureAction>& actions) {
  std::string text;
  for (const FailureAction& action : actions) {
    if (!text.empty()) text += "/";
    text += std::string(action.restart ? "restart" : "") + "/" + std::to_string(action.delayMs);
  }
  return text;
}

// failures counts from 1, and the last action serves all later failures: with two actions, failure
// 1 takes the first, failures 2 and 5 both take the second.
FailureAction ActionFor(const FailureActions& failure, int failures) {
  if (failure.actions.empty() || failures < 1) return {};
  const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(failures), failure.actions.size());
  return failure.actions[index - 1];
}

// The name becomes part of file names in PathOf, so "/" is not allowed and it can not lead out of
// the folder; a leading "." would make a hidden file. The ranges are spelled out so that the
// locale has no say. 80 characters pass, 81 do not.
bool ValidServiceName(const std::string& name) {
  if (name.empty() || name.size() > 80 || name[0] == '.' || name[0] == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

// The first usable value wins: the override, even for root, then root's fixed folder, then the
// user's own places. Slashes at the end are cut, so "/srv/reg//" becomes "/srv/reg" while "/"
// stays. The values come in as arguments, so the choice depends on nothing else.
std::string Registry::FolderFor(bool root, const char* override, const char* stateHome, const char* home) {
  auto set = [](const char* value) { return value != nullptr && *value != '\0'; };
  auto trimmed = [](std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  };
  if (set(override)) return trimmed(override);
  if (root) return kDefaultFolder;
  // A relative state folder is passed over, as it would mean a different place in each working
  // directory.
  if (set(stateHome) && stateHome[0] == '/') return trimmed(stateHome) + "/runner-services";
  if (set(home)) return trimmed(home) + "/.local/state/runner-services";
  throw ServiceError(kErrorAccessDenied,
                     "No folder for this user's services: neither XDG_STATE_HOME nor HOME is known.");
}

namespace {

// mkdir -p: the missing folders of path, the last one with mode. Each folder made is flushed into the
// one above it, as the entries written into it are flushed into it.
void MakeFolders(const std::string& path, mode_t mode) {
  const auto make = [](const std::string& folder, mode_t folderMode) {
    if (::mkdir(folder.c_str(), folderMode) == 0) {
      files::FlushFolder(files::FolderOf(folder));
      return true;
    }
    // A folder that exists already is fine, also when another process made it just now. A file of
    // that name passes here too; for the last folder Open notices it.
    return errno == EEXIST;
  };
  // The search starts at 1 to step over the leading slash: for "/a/b/c" the loop makes "/a" and
  // "/a/b", and the call after it makes "/a/b/c".
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    if (!make(parent, 0700)) {
      throw ServiceError(kErrorAccessDenied,
                         "Can not create the folder \"" + parent + "\": " + std::strerror(errno));
    }
  }
  if (!make(path, mode)) {
    throw ServiceError(kErrorAccessDenied,
                       "Can not create the services folder \"" + path + "\": " + std::strerror(errno));
  }
}

const char* HomeOfUser() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  // The entry lies in storage that the next such lookup may overwrite, so the returned pointer is
  // for use at once, as Open does.
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_dir : nullptr;
}

}  // namespace

// With toLook a missing folder is not created: the Registry returned for it simply finds no
// services. Otherwise the folder is made and must be readable and writable, or this throws.
Registry Registry::Open(bool toLook) {
  const bool root = ::geteuid() == 0;
  const std::string folder =
      FolderFor(root, std::getenv("RUNNER_SERVICES_DIR"), std::getenv("XDG_STATE_HOME"), HomeOfUser());
  struct stat missing {};
  // lstat looks at a link itself, so a dangling link does not pass for a missing folder.
  if (toLook && ::lstat(folder.c_str(), &missing) != 0 && errno == ENOENT) return Registry(folder);
  // Under root other users may read the registry; a user's own is closed to others.
  MakeFolders(folder, root ? 0755 : 0700);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw ServiceError(kErrorAccessDenied, "The services folder \"" + folder + "\" is not a folder.");
  }
  // Asked here, so a folder that may be read but not written is refused at once, not halfway through
  // registering a service.
  if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
    throw ServiceError(kErrorAccessDenied, "The services folder \"" + folder +
                                               "\" may not be written by this user: " + std::strerror(errno));
  }
  return Registry(folder);
}

std::string Registry::PathOf(const std::string& name, const char* suffix) const {
  // Lower case makes "Web" and "web" one service with one set of files, as Windows ignores case in
  // service names.
  return folder_ + "/" + ToLowerAscii(name) + suffix;
}

std::string Registry::LogPath(const std::string& name) const { return PathOf(name, ".log"); }

std::optional<ServiceEntry> Registry::ReadEntry(const std::string& path) const {
  std::optional<std::string> bytes = ReadIfExists(path);
  if (!bytes) return std::nullopt;
  Fields fields = ParseFields(*bytes);
  ServiceEntry entry;
  entry.name = fields["name"];
  entry.binPath = fields["binPath"];
  entry.displayName = fields["displayName"];
  entry.deletePending = fields["deletePending"] == "1";
  if (!ValidServiceName(entry.name)) return std::nullopt;  // not ours
  std::string problem;
  // Unreadable failure actions leave the entry with its default failure settings instead of hiding
  // the whole service.
  if (std::optional<std::vector<FailureAction>> actions =
          ParseFailureActions(fields["failureActions"], problem)) {
    entry.failure.actions = std::move(*actions);
    entry.failure.resetSeconds = std::atoi(fields["failureReset"].c_str());
  }
  return entry;
}

std::vector<ServiceEntry> Registry::All() {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder_.c_str())) {
    while (dirent* item = ::readdir(dir)) {
      std::string file = item->d_name;
      const std::size_t suffix = std::strlen(kEntrySuffix);
      // Strictly longer, so a file called just ".service" yields no empty name.
      if (file.size() > suffix && file.compare(file.size() - suffix, suffix, kEntrySuffix) == 0) {
        names.push_back(file.substr(0, file.size() - suffix));
      }
    }
    ::closedir(dir);
  }
  // readdir gives no particular order; sorting makes the listing the same each time.
  std::sort(names.begin(), names.end());
  std::vector<ServiceEntry> entries;
  for (const std::string& name : names) {
    // Going through Find means that listing also finishes deletions that were waiting, so an entry
    // may vanish here. The folder has been read to its end before that.
    if (std::optional<ServiceEntry> entry = Find(name)) entries.push_back(*entry);
  }
  return entries;
}

std::optional<ServiceEntry> Registry::Find(const std::string& name) {
  if (!ValidServiceName(name)) return std::nullopt;
  std::optional<ServiceEntry> entry = ReadEntry(PathOf(name, kEntrySuffix));
  if (entry && entry->deletePending && StateOf(name) == ServiceState::Stopped) {
    // The lock is not waited for: if someone is working on the service, the entry is returned as
    // it is and a later Find removes it.
    std::optional<Lock> lock = LockService(name, false);
    // Asked again under the lock, since the service may have been started between the first look
    // and the lock.
    if (lock && StateOf(name) == ServiceState::Stopped) {
      Remove(name);
      return std::nullopt;
    }
  }
  return entry;
}

void Registry::Create(const ServiceEntry& entry) {
  // Find first clears a stopped service marked for deletion, so its name can be registered again;
  // one that still runs counts as existing.
  if (Find(entry.name)) {
    throw ServiceError(kErrorServiceExists,
                       "A service named \"" + entry.name + "\" is registered in " + folder_);
  }
  Write(entry);
}

void Registry::Write(const ServiceEntry& entry) {
  if (!ValidServiceName(entry.name))
    throw ServiceError(kErrorInvalidName, "Invalid service name: " + entry.name);
  if (HasLineBreak(entry.binPath) || HasLineBreak(entry.displayName)) {
    throw ServiceError(kErrorInvalidParameter, "A value holds a line break.");
  }
  // ReadEntry looks for these same keys, so a key renamed here has to be renamed there.
  WriteOrDeny(PathOf(entry.name, kEntrySuffix),
              FormatFields({{"name", entry.name},
                            {"binPath", entry.binPath},
                            {"displayName", entry.displayName},
                            {"deletePending", entry.deletePending ? "1" : "0"},
                            {"failureReset", std::to_string(entry.failure.resetSeconds)},
                            {"failureActions", FormatFailureActions(entry.failure.actions)}}));
}

// The run record goes first: if the second step fails, the entry remains and the removal can be
// repeated, while a record left alone could be taken for that of a later service of the same name.
// An entry already gone is no error. The .lock and .log files stay.
void Registry::Remove(const std::string& name) {
  ::unlink(PathOf(name, ".run").c_str());
  if (::unlink(PathOf(name, kEntrySuffix).c_str()) != 0 && errno != ENOENT) {
    throw ServiceError(kErrorAccessDenied,
                       "Can not remove \"" + PathOf(name, kEntrySuffix) + "\": " + std::strerror(errno));
  }
}

std::optional<RunRecord> Registry::ReadRun(const std::string& name) const {
  std::optional<std::string> bytes = ReadIfExists(PathOf(name, ".run"));
  if (!bytes) return std::nullopt;
  Fields fields = ParseFields(*bytes);
  RunRecord record;
  record.service = ToProcessId(fields, "pid", "startTime");
  record.controller = ToProcessId(fields, "controllerPid", "controllerStartTime");
  record.pending = fields["pending"];
  record.supervisor = ToProcessId(fields, "supervisorPid", "supervisorStartTime");
  return record;
}

// Replaces the whole record, so a caller that changes one field must pass the others as they were
// read.
void Registry::WriteRun(const std::string& name, const RunRecord& record) {
  WriteOrDeny(PathOf(name, ".run"),
              FormatFields({{"pid", std::to_string(record.service.pid)},
                            {"startTime", std::to_string(record.service.startTime)},
                            {"controllerPid", std::to_string(record.controller.pid)},
                            {"controllerStartTime", std::to_string(record.controller.startTime)},
                            {"pending", record.pending},
                            {"supervisorPid", std::to_string(record.supervisor.pid)},
                            {"supervisorStartTime", std::to_string(record.supervisor.startTime)}}));
}

void Registry::ClearRun(const std::string& name) { ::unlink(PathOf(name, ".run").c_str()); }

// The first match decides: a start or stop under way, the live service process, a live supervisor,
// otherwise stopped. Without a .run file the answer is Stopped. No lock is taken, so the answer
// can be out of date at once; whoever acts on it asks again under LockService, as Find does.
ServiceState Registry::StateOf(const std::string& name) const {
  std::optional<RunRecord> record = ReadRun(name);
  // A start or stop in progress counts only while the net process doing it still runs.
  if (record && !record->pending.empty() && IsAlive(record->controller)) {
    // Any text other than "stop" counts as a start.
    return record->pending == "stop" ? ServiceState::StopPending : ServiceState::StartPending;
  }
  // The service is its registered process, as on Windows: once that has ended the service is stopped,
  // whatever it started may still run (the next sc query, start or stop ends that). Another user's service
  // that this user may not look into counts while its process lives.
  const bool leaderRuns =
      record && IsAlive(record->service) && CarriesMarker(record->service.pid, Marker(name)) != Marked::No;
  // Unreadable passes as running; only a clear No tells that the process is not the service's.
  if (leaderRuns) return ServiceState::Running;
  // Its process died without a stop and its supervisor lives: a restart comes, so nothing may take it
  // for stopped meanwhile (a stop that saw "stopped" would run nothing and the service come back).
  if (record && record->supervisor.pid > 0 && IsAlive(record->supervisor)) return ServiceState::StartPending;
  return ServiceState::Stopped;
}

std::string Registry::Marker(const std::string& name) const {
  // The same lower case as in PathOf; otherwise a service started as "Web" would not be recognised
  // when asked for as "web".
  return ServiceMarker(folder_, ToLowerAscii(name));
}

// An empty result means just one thing, that the lock was not obtained; a lock file that can not
// be opened throws instead. The caller keeps the returned Lock as long as its work on the service
// lasts.
std::optional<Registry::Lock> Registry::LockService(const std::string& name, bool wait) {
  const std::string path = PathOf(name, ".lock");
  Lock lock =
      Lock::Take(path, wait ? Lock::Waiting::Block : Lock::Waiting::FailAtOnce, Lock::WhereDenied::Fail);
  if (lock.failure() == Lock::Failure::Open) {
    throw ServiceError(kErrorAccessDenied, "Can not open \"" + path + "\": " + std::strerror(lock.error()));
  }
  if (!lock.Held()) return std::nullopt;
  return lock;
}

}  // namespace runner::standins
