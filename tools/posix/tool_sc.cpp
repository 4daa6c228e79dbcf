// sc: query, qc, create and delete, answering in the words and shape of the Windows tool.
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/util/text.h"
#include "registry.h"
#include "sys/sc_answers.h"
#include "tools.h"

namespace runner::standins {

namespace {

// "[SC] <what> FAILED <code>:", a blank line and the system's text; what went wrong on this machine
// goes to standard error. The exit code is the error number, as with the Windows tool.
int Failed(const std::string& what, int code, const std::string& detail = {}) {
  std::cout << ScFailedAnswer(what, static_cast<unsigned long>(code), ErrorText(code), "\n");
  // The answer is flushed first, so it comes before the detail when both streams end in the same
  // terminal or log.
  std::cout.flush();
  if (!detail.empty()) std::cerr << detail << "\n";
  return code;
}

int Usage(const std::string& problem) {
  std::cout << "[SC] " << problem << "\n\n"
            << "USAGE:\n"
            << "        sc query [service name]\n"
            << "        sc qc <service name>\n"
            << "        sc create <service name> binPath= <command line> [DisplayName= <name>]\n"
            << "        sc delete <service name>\n"
            << "        sc failure <service name> reset= <seconds> actions= restart/<ms>[/...] | \"\"\n"
            << "        sc qfailure <service name>\n";
  return kErrorInvalidParameter;
}

// Fields not set here keep the defaults of ScStatus. The display name is filled in just for the
// listing of all services.
void PrintStatus(const ServiceEntry& entry, ServiceState state, bool withDisplayName) {
  ScStatus status;
  status.name = entry.name;
  if (withDisplayName) status.displayName = entry.displayName;
  status.state = static_cast<unsigned long>(state);
  // Both flags are true in the Running state alone; a service that is starting or stopping accepts
  // neither.
  status.stoppable = status.acceptsShutdown = state == ServiceState::Running;
  std::cout << ScQueryAnswer(status, "\n");
}

int Query(Registry& registry, const std::vector<std::string>& args) {
  // args[0] is the command itself, so a size of 1 means no name was given.
  if (args.size() == 1) {  // every registered service
    for (const ServiceEntry& entry : registry.All()) {
      // This has to come before StateOf, so that a run whose process has ended is settled before
      // its state is printed.
      SettleEndedRun(registry, entry.name);
      PrintStatus(entry, registry.StateOf(entry.name), true);
    }
    return 0;
  }
  if (args.size() != 2) return Usage("query takes one service name.");
  std::optional<ServiceEntry> entry = registry.Find(args[1]);
  if (!entry) return Failed("EnumQueryServicesStatus:OpenService", kErrorServiceMissing);
  SettleEndedRun(registry, entry->name);
  PrintStatus(*entry, registry.StateOf(entry->name), false);
  return 0;
}

int QueryConfig(Registry& registry, const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("qc takes one service name.");
  std::optional<ServiceEntry> entry = registry.Find(args[1]);
  if (!entry) return Failed("OpenService", kErrorServiceMissing);
  ScConfig config;
  config.name = entry->name;
  config.binaryPath = entry->binPath;
  config.displayName = entry->displayName;
  std::cout << ScConfigAnswer(config, "\n");
  return 0;
}

// One option after the service name: its name lower-cased, its value, and the argument as given.
struct ScOption {
  std::string name;
  std::string value;
  std::string raw;
};

// Hands each option after the service name to take, in order, as the Windows tool reads them: an
// option is its name with "=" and the value is the next argument; "name=VALUE" in one argument is
// taken too. Returns the first problem, a malformed option's or the one take returns; empty if none.
std::string ReadOptions(const std::vector<std::string>& args,
                        const std::function<std::string(const ScOption&)>& take) {
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& raw = args[i];
    const std::size_t eq = raw.find('=');
    if (eq == std::string::npos) return "Unexpected argument \"" + raw + "\": options are name= value.";
    ScOption option{ToLowerAscii(raw.substr(0, eq)), raw.substr(eq + 1), raw};
    if (eq + 1 == raw.size()) {
      if (i + 1 >= args.size()) return "The option \"" + raw + "\" has no value.";
      option.value = args[++i];
    }
    std::string problem = take(option);
    if (!problem.empty()) return problem;
  }
  return {};
}

// "sc create NAME binPath= VALUE [DisplayName= VALUE]": as with the Windows tool an option is its
// name with "=" and the value is the next argument; "binPath=VALUE" in one argument is taken too.
int Create(Registry& registry, const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage("create needs a service name and binPath= <command line>.");
  ServiceEntry entry;
  entry.name = args[1];
  if (!ValidServiceName(entry.name)) {
    return Failed(
        "CreateService", kErrorInvalidName,
        "A service name holds only letters, digits, \"_\", \"-\" and \".\": \"" + entry.name + "\"");
  }
  bool hasBinPath = false;
  const std::string problem = ReadOptions(args, [&](const ScOption& option) -> std::string {
    if (option.name == "binpath") {
      entry.binPath = option.value;
      hasBinPath = true;
    } else if (option.name == "displayname") {
      entry.displayName = option.value;
    } else {
      return "Unknown option \"" + option.raw + "\".";
    }
    return {};
  });
  if (!problem.empty()) return Usage(problem);
  if (!hasBinPath) return Usage("create needs binPath= <command line>.");
  std::vector<std::string> program = SplitWindowsCommandLine(entry.binPath);
  if (program.empty() || program.front().empty()) {
    return Failed("CreateService", kErrorInvalidParameter,
                  "binPath= names no program: \"" + entry.binPath + "\"");
  }
  if (entry.displayName.empty()) entry.displayName = entry.name;
  std::optional<Registry::Lock> lock = registry.LockService(entry.name, true);
  try {
    registry.Create(entry);
  } catch (const ServiceError& e) {
    return Failed("CreateService", e.code(), e.code() == kErrorServiceExists ? std::string() : e.what());
  }
  std::cout << "[SC] CreateService SUCCESS\n";
  return 0;
}

// "sc failure NAME reset= SECONDS actions= restart/MS/restart/MS//0": what the service manager does
// when the service's process ends without a stop (the supervisor of net start reads it at each
// failure). As with the Windows tool, reset= needs actions= and actions= needs reset=.
int Failure(Registry& registry, const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage("failure needs a service name.");
  std::optional<std::string> reset;
  std::optional<std::string> actions;
  std::string problem = ReadOptions(args, [&](const ScOption& option) -> std::string {
    if (option.name == "reset") {
      reset = option.value;
    } else if (option.name == "actions") {
      actions = option.value;
    } else {
      return "Unknown option \"" + option.raw + "\" (reset= and actions= are offered here).";
    }
    return {};
  });
  if (!problem.empty()) return Usage(problem);
  if (!reset || !actions) return Usage("failure needs both reset= <seconds> and actions= <actions>.");
  if (reset->empty() || reset->size() > 9 || reset->find_first_not_of("0123456789") != std::string::npos) {
    return Usage("reset= takes a number of seconds, not \"" + *reset + "\".");
  }
  std::optional<std::vector<FailureAction>> parsed = ParseFailureActions(*actions, problem);
  if (!parsed) return Usage(problem);
  std::optional<ServiceEntry> entry = registry.Find(args[1]);
  if (!entry) return Failed("OpenService", kErrorServiceMissing);
  std::optional<Registry::Lock> lock = registry.LockService(entry->name, true);
  entry = registry.Find(entry->name);
  if (!entry) return Failed("OpenService", kErrorServiceMissing);
  entry->failure.resetSeconds = std::atoi(reset->c_str());
  entry->failure.actions = std::move(*parsed);
  registry.Write(*entry);
  std::cout << "[SC] ChangeServiceConfig2 SUCCESS\n";
  return 0;
}

int QueryFailure(Registry& registry, const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("qfailure takes one service name.");
  std::optional<ServiceEntry> entry = registry.Find(args[1]);
  if (!entry) return Failed("OpenService", kErrorServiceMissing);
  ScFailureConfig config;
  config.name = entry->name;
  config.resetSeconds = static_cast<unsigned long>(entry->failure.resetSeconds);
  for (const FailureAction& action : entry->failure.actions) {
    config.actions.push_back({action.restart, static_cast<unsigned long>(action.delayMs)});
  }
  std::cout << ScFailureAnswer(config, "\n");
  return 0;
}

// A running service is marked and goes once it stops, as on Windows.
int Delete(Registry& registry, const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("delete takes one service name.");
  std::optional<ServiceEntry> entry = registry.Find(args[1]);
  if (!entry) return Failed("OpenService", kErrorServiceMissing);
  std::optional<Registry::Lock> lock = registry.LockService(entry->name, true);
  // Looked up again under the lock, because another process may have removed or changed the entry
  // since the first lookup, which supplied the name to lock.
  entry = registry.Find(entry->name);
  if (!entry) return Failed("OpenService", kErrorServiceMissing);
  if (entry->deletePending) return Failed("DeleteService", kErrorMarkedForDelete);
  // Any state other than Stopped, starting and stopping included, takes the branch that only
  // writes the mark.
  if (registry.StateOf(entry->name) == ServiceState::Stopped) {
    registry.Remove(entry->name);
  } else {
    entry->deletePending = true;
    registry.Write(*entry);
  }
  std::cout << "[SC] DeleteService SUCCESS\n";
  return 0;
}

}  // namespace

int ScMain(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("No command given.");
  const std::string command = ToLowerAscii(args[0]);
  if (command != "query" && command != "qc" && command != "create" && command != "delete" &&
      command != "failure" && command != "qfailure") {
    return Usage("Unknown command \"" + args[0] + "\".");
  }
  if (command != "create" && args.size() >= 2 && !ValidServiceName(args[1])) {
    return Failed("OpenService", kErrorInvalidName, "Not a service name: \"" + args[1] + "\"");
  }
  try {
    Registry registry = Registry::Open(command == "query" || command == "qc");
    if (command == "query") return Query(registry, args);
    if (command == "qc") return QueryConfig(registry, args);
    if (command == "create") return Create(registry, args);
    if (command == "failure") return Failure(registry, args);
    if (command == "qfailure") return QueryFailure(registry, args);
    return Delete(registry, args);
  } catch (const ServiceError& e) {
    return Failed("OpenSCManager", e.code(), e.what());
  }
}

}  // namespace runner::standins
