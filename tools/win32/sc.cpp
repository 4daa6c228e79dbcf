// sc.exe for the tests under Wine: "sc query|qc|delete NAME" asked of the real service manager and
// answered in the words of Windows' own sc (Wine's prints nothing for a missing service, no 1060, and
// has no qc). The tests put it in the place of the system's own, in the system folder of their Wine
// prefix, where the panel looks for it. Wine's service manager refuses nobody: the services named
// in RUNNER_TEST_SC_DENIED (separated by ";") are refused here the way Windows refuses a user
// without the right to them.
#include <windows.h>

#include <cstdio>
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
  if (argc != 3) {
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
  const DWORD access = command == "delete" ? DELETE : SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG;
  SC_HANDLE service = ::OpenServiceW(manager, wide.c_str(), access);
  int rc = 0;
  if (service == nullptr) {
    rc = Failed(command == "query" ? "EnumQueryServicesStatus:OpenService" : "OpenService", ::GetLastError());
  } else if (command == "query") {
    rc = Query(service, name);
  } else if (command == "qc") {
    rc = Config(service, name);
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
