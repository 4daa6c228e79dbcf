// The runtime's server programs for a test run under Wine, where no Windows builds of the real ones
// can be had: httpd.exe, mysqld.exe, php.exe, htpasswd.exe and mysql.exe are all this program, built
// once per role (RUNNER_ROLE). They accept the command lines the panel runs and answer with the words
// it reads; the two servers register themselves as real services and, run by the service manager,
// listen on 127.0.0.1 at the port of their regenerated configuration until they are stopped.
// The system headers in the order Windows needs: winsock2.h before windows.h, windows.h first.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sys/base64.h"
#include "sys/win32/win_util.h"

namespace {

using runner::win::Widen;

const std::string kRole = RUNNER_ROLE;

std::string SelfPath() {
  char path[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
  return std::string(path, n);
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of("\\/")); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(Widen(path).c_str(), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// --- Service registration ----------------------------------------------------------------------

int Install(const std::string& name, const std::string& binaryPath, const std::string& success) {
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (manager == nullptr) {
    std::printf("(OS %lu) Failed to open the service manager\n", ::GetLastError());
    return 1;
  }
  SC_HANDLE service =
      ::CreateServiceW(manager, Widen(name).c_str(), Widen(name).c_str(), SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                       Widen(binaryPath).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  const DWORD err = ::GetLastError();
  ::CloseServiceHandle(manager);
  if (service == nullptr) {
    std::printf("(OS %lu) Failed to create the %s service.\n", err, name.c_str());
    return 1;
  }
  ::CloseServiceHandle(service);
  std::printf("%s\n", success.c_str());
  return 0;
}

int Uninstall(const std::string& name, const std::string& success) {
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? ::OpenServiceW(manager, Widen(name).c_str(), DELETE) : nullptr;
  const bool done = service != nullptr && ::DeleteService(service);
  const DWORD err = ::GetLastError();
  if (service) ::CloseServiceHandle(service);
  if (manager) ::CloseServiceHandle(manager);
  if (!done) {
    std::printf("(OS %lu) Failed to remove the %s service.\n", err, name.c_str());
    return 1;
  }
  std::printf("%s\n", success.c_str());
  return 0;
}

// --- The running service -----------------------------------------------------------------------

int FirstNumberAfter(const std::string& text, const std::regex& pattern);

std::string g_configFile;  // where the port is read from
int (*g_portOf)(const std::string& config) = nullptr;
std::string g_greeting;  // sent to every client before its connection is closed (the database's)
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status{};
HANDLE g_stopEvent = nullptr;

void Report(DWORD state, DWORD exitCode = NO_ERROR, DWORD waitHint = 0) {
  static DWORD checkPoint = 1;
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwWin32ExitCode = exitCode;
  g_status.dwWaitHint = waitHint;
  g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  g_status.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : checkPoint++;
  ::SetServiceStatus(g_statusHandle, &g_status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING, NO_ERROR, 3000);
    ::SetEvent(g_stopEvent);
    return NO_ERROR;
  }
  return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

// Accepts connections until the stop event, greets each (the database) and closes it; a busy port ends
// the start as a failure.
void WINAPI ServiceMain(DWORD, wchar_t** args) {
  g_statusHandle =
      ::RegisterServiceCtrlHandlerExW(args != nullptr && args[0] ? args[0] : L"", Control, nullptr);
  if (g_statusHandle == nullptr) return;
  g_stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Report(SERVICE_START_PENDING, NO_ERROR, 3000);

  const std::string config = ReadAll(g_configFile);
  // A slow server: "# start-pending-ms N" in its configuration keeps it starting that long.
  static const std::regex slow(R"((?:^|\n)# start-pending-ms ([0-9]{1,6}))");
  for (int left = FirstNumberAfter(config, slow); left > 0; left -= 250) {
    ::Sleep(250);
    Report(SERVICE_START_PENDING, NO_ERROR, 3000);
  }
  const int port = g_portOf(config);
  WSADATA data{};
  ::WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  BOOL exclusive = TRUE;
  ::setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  if (port <= 0 || port > 65535 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    ::closesocket(listener);
    Report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
    return;
  }
  WSAEVENT acceptable = ::WSACreateEvent();
  ::WSAEventSelect(listener, acceptable, FD_ACCEPT);
  Report(SERVICE_RUNNING);
  HANDLE waits[2] = {g_stopEvent, acceptable};
  while (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    ::WSAResetEvent(acceptable);
    for (SOCKET client; (client = ::accept(listener, nullptr, nullptr)) != INVALID_SOCKET;) {
      if (!g_greeting.empty()) ::send(client, g_greeting.data(), static_cast<int>(g_greeting.size()), 0);
      ::closesocket(client);
    }
  }
  ::closesocket(listener);
  ::WSACloseEvent(acceptable);
  Report(SERVICE_STOPPED);
}

int RunService(const std::string& configFile, int (*portOf)(const std::string&),
               const std::string& greeting = {}) {
  g_configFile = configFile;
  g_portOf = portOf;
  g_greeting = greeting;
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L""), ServiceMain}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) {
    std::fprintf(stderr, "Not started by the service manager (%lu)\n", ::GetLastError());
    return 1;
  }
  return 0;
}

int FirstNumberAfter(const std::string& text, const std::regex& pattern) {
  std::smatch match;
  return std::regex_search(text, match, pattern) ? std::stoi(match[1].str()) : 0;
}

int ApachePort(const std::string& conf) {
  static const std::regex listen(R"((?:^|\n)\s*Listen\s+(?:[0-9.]+:)?([0-9]{1,5}))");
  return FirstNumberAfter(conf, listen);
}

int MysqlPort(const std::string& ini) {
  static const std::regex port(R"((?:^|\n)\s*port\s*=\s*([0-9]{1,5}))");
  return FirstNumberAfter(ini, port);
}

// --- The roles ---------------------------------------------------------------------------------

int Httpd(const std::vector<std::string>& a) {
  if (a.size() == 1 && a[0] == "-v") {
    std::printf("Server version: Apache/2.4.62 (Win64) runner stand-in\nServer built:   Dec 15 2026\n");
    return 0;
  }
  if (a.size() == 4 && a[0] == "-k" && a[2] == "-n") {
    const std::string& name = a[3];
    if (a[1] == "install") {
      return Install(
          name, "\"" + SelfPath() + "\" -k runservice -n " + name,
          "Installing the '" + name + "' service\nThe '" + name + "' service is successfully installed.");
    }
    if (a[1] == "uninstall")
      return Uninstall(name, "The '" + name + "' service has been removed successfully.");
    if (a[1] == "runservice") {
      return RunService(FolderOf(FolderOf(SelfPath())) + "\\conf\\httpd.conf", ApachePort);
    }
  }
  std::fprintf(stderr, "httpd: unexpected arguments\n");
  return 2;
}

int Mysqld(const std::vector<std::string>& a) {
  static const std::string kDefaults = "--defaults-file=";
  if (a.size() == 1 && a[0] == "--version") {
    std::printf("mysqld  Ver 10.11.99-MariaDB for Win64 on AMD64 (runner stand-in)\n");
    return 0;
  }
  if (a.size() == 3 && a[0] == "--install" && a[2].rfind(kDefaults, 0) == 0) {
    // The service runs "mysqld.exe --defaults-file=... NAME", as the real server registers itself.
    return Install(a[1], "\"" + SelfPath() + "\" " + a[2] + " " + a[1], "Service successfully installed.");
  }
  if (a.size() == 2 && a[0] == "--remove") return Uninstall(a[1], "Service successfully removed.");
  if (a.size() == 2 && a[0].rfind(kDefaults, 0) == 0) {
    std::string file = a[0].substr(kDefaults.size());
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);
    // The start of a server's handshake: a packet header and protocol version 10.
    return RunService(file, MysqlPort,
                      std::string("\x0a\x00\x00\x00\x0a"
                                  "10.11.99\0",
                                  14));
  }
  std::fprintf(stderr, "mysqld: unexpected arguments\n");
  return 2;
}

int Php(const std::vector<std::string>& a) {
  if (a.size() == 1 && a[0] == "--version") {
    std::printf("PHP 8.2.99 (cli) (NTS Visual C++ 2019 x64) runner stand-in\n");
    return 0;
  }
  std::fprintf(stderr, "php: this stand-in only answers --version\n");
  return 2;
}

// "htpasswd -i FILE ACCOUNT": the password from standard input, the account's line replaced by
// "ACCOUNT:{SHA}" and the Base64 of the password's SHA-1, a format Apache reads.
int Htpasswd(const std::vector<std::string>& a) {
  if (a.size() != 3 || a[0] != "-i") {
    std::fprintf(stderr, "htpasswd: usage: htpasswd -i FILE ACCOUNT\n");
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  unsigned char digest[20];
  BCRYPT_ALG_HANDLE sha1 = nullptr;
  const bool hashed = ::BCryptOpenAlgorithmProvider(&sha1, BCRYPT_SHA1_ALGORITHM, nullptr, 0) == 0 &&
                      ::BCryptHash(sha1, nullptr, 0, reinterpret_cast<PUCHAR>(password.data()),
                                   static_cast<ULONG>(password.size()), digest, sizeof digest) == 0;
  if (sha1 != nullptr) ::BCryptCloseAlgorithmProvider(sha1, 0);
  if (!hashed) {
    std::fprintf(stderr, "htpasswd: no SHA-1\n");
    return 1;
  }
  std::string line = a[2] + ":{SHA}" + runner::Base64Encode(std::string(reinterpret_cast<char*>(digest), 20));
  std::string kept;
  std::istringstream old(ReadAll(a[1]));
  for (std::string l; std::getline(old, l);) {
    if (l.rfind(a[2] + ":", 0) != 0 && !l.empty()) kept += l + "\n";
  }
  std::ofstream(Widen(a[1]).c_str(), std::ios::binary | std::ios::trunc) << kept << line << "\n";
  std::printf("Adding password for user %s\n", a[2].c_str());
  return 0;
}

// The database client: every statement is refused as a stand-in has no database, in the words of
// the real client, so a flow that needs one fails visibly instead of pretending.
int MysqlClient(const std::vector<std::string>&) {
  std::printf("ERROR 2002 (HY000): Can't connect to server on '127.0.0.1' (10061) (runner stand-in)\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (kRole == "httpd") return Httpd(args);
  if (kRole == "mysqld") return Mysqld(args);
  if (kRole == "php") return Php(args);
  if (kRole == "htpasswd") return Htpasswd(args);
  return MysqlClient(args);
}
