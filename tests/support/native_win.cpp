// The system headers in the order Windows needs: winsock2.h before windows.h, windows.h first.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include "native_win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "fakes.h"
#include "platform/files.h"
#include "platform/win32/win_platform.h"
#include "sys/win32/win_util.h"

namespace runner::testing {

std::unique_ptr<FileLocker> SystemFileLocker() { return std::make_unique<WinFileLocker>(); }

namespace {

std::optional<std::string> Bytes(const std::wstring& path) {
  std::string bytes;
  if (!files::ReadWhole(win::Narrow(path), bytes).Ok()) return std::nullopt;
  return bytes;
}

}  // namespace

void InstallTestScInSystemFolder(const char* standinsDir) {
  // Every test program of the suite asks for it (each test runs in a process of its own), while an sc.exe
  // of the test before may still be ending. Written over in place, a start of it at the same moment
  // fails (under Wine: "file not found", "sharing violation"), and a running one has its file change
  // beneath it; so it is only put there when it differs, as a whole file that takes the old one's place
  // in one rename, which leaves a running copy its own file.
  const std::wstring target = win::Widen(win::SystemFolder() + "\\sc.exe");
  const std::wstring source = win::Widen(std::string(standinsDir) + "\\sc.exe");
  const std::optional<std::string> wanted = Bytes(source);
  ASSERT_TRUE(wanted) << "no test sc.exe in " << standinsDir;
  if (Bytes(target) != wanted) {
    const std::wstring part = target + L"." + std::to_wstring(::GetCurrentProcessId()) + L".part";
    ASSERT_TRUE(::CopyFileW(source.c_str(), part.c_str(), FALSE)) << ::GetLastError();
    ASSERT_TRUE(
        ::MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        << ::GetLastError();
  }
  const wchar_t native[] = L"native";
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", L"sc.exe", REG_SZ, native,
                              sizeof native),
            ERROR_SUCCESS);
}

// The tests keep below 32768 on every machine: Windows hands out 49152 and up, and under Wine the
// sockets are the host's, whose range begins at 32768 here.
int EphemeralRangeStart() { return 32768; }

SOCKET BindLoopbackExclusive(int port) {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return INVALID_SOCKET;
  const SOCKET sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return INVALID_SOCKET;
  BOOL exclusive = TRUE;
  ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = ::WSAGetLastError();
    ::closesocket(sock);
    ::WSASetLastError(error);
    return INVALID_SOCKET;
  }
  return sock;
}

// Exclusive, so a port some other socket holds with address reuse does not count as free.
bool CanBindLoopback(int port) {
  const SOCKET sock = BindLoopbackExclusive(port);
  if (sock == INVALID_SOCKET) return false;
  ::closesocket(sock);
  return true;
}

RandomSource& SecureRandom() {
  static BCryptRandom random;
  return random;
}

namespace {

// A command interpreter that does nothing; with suspended, it never runs a step until terminated.
PROCESS_INFORMATION StartIdleChild(bool suspended) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  std::wstring commandLine = L"cmd.exe /c exit 0";
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | (suspended ? CREATE_SUSPENDED : 0), nullptr, nullptr, &startup,
                        &child)) {
    ADD_FAILURE() << "cmd.exe does not start: " << ::GetLastError();
  }
  return child;
}

}  // namespace

// Once the last handle to an ended process closes, its id names nothing.
int EndedProcessId() {
  const PROCESS_INFORMATION child = StartIdleChild(false);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return static_cast<int>(child.dwProcessId);
}

// A suspended child, ended when the test program ends.
int OtherRunningProcessId() {
  static const struct Held {
    PROCESS_INFORMATION child = StartIdleChild(true);
    ~Held() {
      ::TerminateProcess(child.hProcess, 0);
      ::CloseHandle(child.hThread);
      ::CloseHandle(child.hProcess);
    }
  } held;
  return static_cast<int>(held.child.dwProcessId);
}

std::uint64_t FileIdentity(const std::string& path) {
  const HANDLE file = ::CreateFileW(win::Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  return known ? (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

bool FileNamesIgnoreCase() { return true; }

bool HasPosixModes() { return false; }

// The system's temporary folder is the first of TMP, TEMP and the profile that is set: TMP decides.
const char* const kTemporaryFolderVariable = "TMP";

void SetEnvironmentValue(const char* name, const std::optional<std::string>& value) {
  _putenv_s(name, value ? value->c_str() : "");  // an empty value removes it
}

}  // namespace runner::testing
