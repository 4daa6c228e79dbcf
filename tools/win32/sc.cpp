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

namespace {

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "STOPPED";
    case SERVICE_START_PENDING:
      return "START_PENDING";
    case SERVICE_STOP_PENDING:
      return "STOP_PENDING";
    case SERVICE_RUNNING:
      return "RUNNING";
    case SERVICE_CONTINUE_PENDING:
      return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING:
      return "PAUSE_PENDING";
    case SERVICE_PAUSED:
      return "PAUSED";
    default:
      return "UNKNOWN";
  }
}

std::string Narrow(const wchar_t* text) {
  if (text == nullptr || *text == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

int Failed(const char* call, DWORD err) {
  std::printf("[SC] %s FAILED %lu:\r\n\r\n", call, err);
  wchar_t* text = nullptr;
  ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = Narrow(text);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  std::printf("%s\r\n\r\n", message.c_str());
  return static_cast<int>(err);
}

int Query(SC_HANDLE service, const std::string& name) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed)) {
    return Failed("QueryServiceStatusEx", ::GetLastError());
  }
  std::printf("\r\nSERVICE_NAME: %s \r\n", name.c_str());
  std::printf("        TYPE               : %lx  WIN32_OWN_PROCESS  \r\n", status.dwServiceType);
  std::printf("        STATE              : %lu  %s \r\n", status.dwCurrentState,
              StateName(status.dwCurrentState));
  std::printf("                                (%s, NOT_PAUSABLE, %s)\r\n",
              status.dwControlsAccepted & SERVICE_ACCEPT_STOP ? "STOPPABLE" : "NOT_STOPPABLE",
              status.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN ? "ACCEPTS_SHUTDOWN" : "IGNORES_SHUTDOWN");
  std::printf("        WIN32_EXIT_CODE    : %lu  (0x%lx)\r\n", status.dwWin32ExitCode,
              status.dwWin32ExitCode);
  std::printf("        SERVICE_EXIT_CODE  : %lu  (0x%lx)\r\n", status.dwServiceSpecificExitCode,
              status.dwServiceSpecificExitCode);
  std::printf("        CHECKPOINT         : 0x%lx\r\n", status.dwCheckPoint);
  std::printf("        WAIT_HINT          : 0x%lx\r\n", status.dwWaitHint);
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
  std::printf("[SC] QueryServiceConfig SUCCESS\r\n\r\n");
  std::printf("SERVICE_NAME: %s\r\n", name.c_str());
  std::printf("        TYPE               : %lx  WIN32_OWN_PROCESS\r\n", config->dwServiceType);
  std::printf("        START_TYPE         : %lu   DEMAND_START\r\n", config->dwStartType);
  std::printf("        ERROR_CONTROL      : %lu   NORMAL\r\n", config->dwErrorControl);
  std::printf("        BINARY_PATH_NAME   : %s\r\n", Narrow(config->lpBinaryPathName).c_str());
  std::printf("        LOAD_ORDER_GROUP   : %s\r\n", Narrow(config->lpLoadOrderGroup).c_str());
  std::printf("        TAG                : %lu\r\n", config->dwTagId);
  std::printf("        DISPLAY_NAME       : %s\r\n", Narrow(config->lpDisplayName).c_str());
  std::printf("        DEPENDENCIES       : \r\n");
  std::printf("        SERVICE_START_NAME : %s\r\n", Narrow(config->lpServiceStartName).c_str());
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
  const int n = ::MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), n);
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
