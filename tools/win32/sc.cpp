// sc.exe for the tests under Wine: "sc query|qc|qfailure|delete NAME" and "sc failure NAME reset= ..
// actions= .." asked of the real service manager and
// answered in the words of Windows' own sc (Wine's prints nothing for a missing service, no 1060, and
// has no qc). The tests put it in the place of the system's own, in the system folder of their Wine
// prefix, where the panel looks for it. Wine's service manager refuses nobody: the services named
// in RUNNER_TEST_SC_DENIED (separated by ";") are refused here the way Windows refuses a user
// without the right to them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sys/sc_answers.h"
#include "sys/win32/win_util.h"

namespace {

constexpr const char* kEol = "\r\n";

// The answers go out as printf would write them, so the C runtime treats their line ends as it always
// has.
void Print(const std::string& answer) { std::fputs(answer.c_str(), stdout); }

int Failed(const char* call, DWORD err) {
  Print(runner::ScFailedAnswer(call, err, runner::win::SystemMessage(err), kEol));
  return static_cast<int>(err);
}

std::string Narrow(const wchar_t* text) {
  return text != nullptr ? runner::win::Narrow(text) : std::string();
}

int Query(SC_HANDLE service, const std::string& name) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed)) {
    return Failed("QueryServiceStatusEx", ::GetLastError());
  }
  runner::ScStatus answer;
  answer.name = name;
  answer.type = status.dwServiceType;
  answer.state = status.dwCurrentState;
  answer.stoppable = (status.dwControlsAccepted & SERVICE_ACCEPT_STOP) != 0;
  answer.acceptsShutdown = (status.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN) != 0;
  answer.win32ExitCode = status.dwWin32ExitCode;
  answer.serviceExitCode = status.dwServiceSpecificExitCode;
  answer.checkPoint = status.dwCheckPoint;
  answer.waitHint = status.dwWaitHint;
  Print(runner::ScQueryAnswer(answer, kEol));
  return 0;
}

int Config(SC_HANDLE service, const std::string& name) {
  DWORD needed = 0;
  ::QueryServiceConfigW(service, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed > 0 ? needed : sizeof(QUERY_SERVICE_CONFIGW));
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!::QueryServiceConfigW(service, config, static_cast<DWORD>(buffer.size()), &needed)) {
    return Failed("QueryServiceConfig", ::GetLastError());
  }
  runner::ScConfig answer;
  answer.name = name;
  answer.type = config->dwServiceType;
  answer.startType = config->dwStartType;
  answer.errorControl = config->dwErrorControl;
  answer.binaryPath = Narrow(config->lpBinaryPathName);
  answer.loadOrderGroup = Narrow(config->lpLoadOrderGroup);
  answer.tag = config->dwTagId;
  answer.displayName = Narrow(config->lpDisplayName);
  answer.startName = Narrow(config->lpServiceStartName);
  Print(runner::ScConfigAnswer(answer, kEol));
  return 0;
}

// "sc failure NAME reset= SECONDS actions= restart/MS/.../ACTION/MS" as Windows' own sc takes it: an
// empty action is none. Set with ChangeServiceConfig2 and answered in its words.
int Failure(SC_HANDLE service, const std::vector<std::string>& options) {
  std::string reset;
  std::string actions;
  for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
    if (options[i] == "reset=") reset = options[i + 1];
    if (options[i] == "actions=") actions = options[i + 1];
  }
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = actions.find('/', start);
    parts.push_back(actions.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::vector<SC_ACTION> list;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    SC_ACTION action{};
    action.Type = parts[i] == "restart"  ? SC_ACTION_RESTART
                  : parts[i] == "run"    ? SC_ACTION_RUN_COMMAND
                  : parts[i] == "reboot" ? SC_ACTION_REBOOT
                                         : SC_ACTION_NONE;
    action.Delay = static_cast<DWORD>(std::strtoul(parts[i + 1].c_str(), nullptr, 10));
    list.push_back(action);
  }
  SERVICE_FAILURE_ACTIONSW config{};
  config.dwResetPeriod = static_cast<DWORD>(std::strtoul(reset.c_str(), nullptr, 10));
  config.cActions = static_cast<DWORD>(list.size());
  config.lpsaActions = list.data();
  if (!::ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &config)) {
    return Failed("ChangeServiceConfig2", ::GetLastError());
  }
  std::printf("[SC] ChangeServiceConfig2 SUCCESS\r\n");
  return 0;
}

int QueryFailure(SC_HANDLE service, const std::string& name) {
  DWORD needed = 0;
  ::QueryServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed > sizeof(SERVICE_FAILURE_ACTIONSW) ? needed
                                                                     : sizeof(SERVICE_FAILURE_ACTIONSW));
  if (!::QueryServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                              static_cast<DWORD>(buffer.size()), &needed)) {
    return Failed("QueryServiceConfig2", ::GetLastError());
  }
  const auto* config = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buffer.data());
  runner::ScFailureConfig answer;
  answer.name = name;
  answer.resetSeconds = config->dwResetPeriod;
  for (DWORD i = 0; i < config->cActions && config->lpsaActions != nullptr; ++i) {
    answer.actions.push_back(
        {config->lpsaActions[i].Type == SC_ACTION_RESTART, config->lpsaActions[i].Delay});
  }
  Print(runner::ScFailureAnswer(answer, kEol));
  return 0;
}

// Every command line this sc.exe is given, one a line, in the file RUNNER_TEST_SC_LOG names (when set):
// what the program under test ran.
void LogCommandLine() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(L"RUNNER_TEST_SC_LOG", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = runner::win::Narrow(::GetCommandLineW()) + "\r\n";
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
}

bool Denied(const std::string& name) {
  char list[1024];
  const DWORD n = ::GetEnvironmentVariableA("RUNNER_TEST_SC_DENIED", list, sizeof list);
  if (n == 0 || n >= sizeof list) return false;
  const std::string_view names(list, n);
  for (std::size_t start = 0; start <= names.size();) {
    std::size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    if (names.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  LogCommandLine();
  const bool failure = argc >= 3 && std::string(argv[1]) == "failure";
  if (argc != 3 && !failure) {
    std::printf(
        "DESCRIPTION:\r\n        SC is a command line program used for communicating with the\r\n"
        "        Service Control Manager and services.\r\nUSAGE:\r\n        sc query|qc|delete [service "
        "name]\r\n");
    return 1;
  }
  const std::string command = argv[1];
  const std::string name = argv[2];
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return Failed("OpenSCManager", ::GetLastError());
  const std::wstring wide = runner::win::Widen(name, CP_ACP);  // main's arguments are in the ANSI code page
  if (Denied(name))
    return Failed(command == "query" ? "EnumQueryServicesStatus:OpenService" : "OpenService",
                  ERROR_ACCESS_DENIED);
  const DWORD access = command == "delete"    ? DELETE
                       : command == "failure" ? SERVICE_CHANGE_CONFIG | SERVICE_START
                                              : SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG;
  SC_HANDLE service = ::OpenServiceW(manager, wide.c_str(), access);
  int rc = 0;
  if (service == nullptr) {
    rc = Failed(command == "query" ? "EnumQueryServicesStatus:OpenService" : "OpenService", ::GetLastError());
  } else if (command == "query") {
    rc = Query(service, name);
  } else if (command == "qc") {
    rc = Config(service, name);
  } else if (command == "qfailure") {
    rc = QueryFailure(service, name);
  } else if (command == "failure") {
    rc = Failure(service, std::vector<std::string>(argv + 3, argv + argc));
  } else if (command == "delete") {
    if (::DeleteService(service)) {
      std::printf("[SC] DeleteService SUCCESS\r\n");
    } else {
      rc = Failed("DeleteService", ::GetLastError());
    }
  } else {
    std::printf("[SC] unknown command \"%s\"\r\n", command.c_str());
    rc = 1;
  }
  if (service) ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  return rc;
}
