// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include "core/util/error.h"
#include "platform/sliced_sleep.h"
#include "platform/win32/win_platform.h"
#include "sys/win32/win_util.h"

namespace runner {

void WinSleeper::Sleep(int ms, const std::function<void()>& idle) { SleepInSlices(ms, idle); }

std::int64_t WinSleeper::SteadyMs() { return SteadyNowMs(); }

std::tm WinClock::LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

namespace {

// The console that receives the console's events; one per process, as the console is.
std::atomic<WinConsole*> g_console{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  WinConsole* console = g_console.load();
  return console != nullptr && console->HandleEvent(event) ? TRUE : FALSE;
}

}  // namespace

WinConsole::WinConsole() {
  WinConsole* none = nullptr;
  g_console.compare_exchange_strong(none, this);
}

WinConsole::~WinConsole() {
  WinConsole* self = this;
  g_console.compare_exchange_strong(self, nullptr);
}

bool WinConsole::HandleEvent(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return true;  // a key in the log window is no reason to end the panel
    case CTRL_CLOSE_EVENT:
      // The settings first: should the system end the program after all, nothing of this session
      // is lost. Then the console goes, and the program with it no longer belongs to it.
      given_up_ = true;
      if (onClosed_) onClosed_();
      ::FreeConsole();
      return true;
    default:
      return false;
  }
}

void WinConsole::Write(const std::string& bytes) {
  // A console that cannot be opened or written is given up on quietly: the log is a help, never a
  // reason to stop.
  if (given_up_) return;
  if (::GetConsoleWindow() == nullptr) {
    if (!::AllocConsole() && ::GetLastError() != ERROR_ACCESS_DENIED) {
      given_up_ = true;
      return;
    }
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  }
  // CONOUT$ is the console itself, whatever the standard handles were when the program started.
  win::UniqueHandle console(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                          nullptr));
  if (!console.Valid()) {
    given_up_ = true;
    return;
  }
  const std::wstring text = win::Widen(bytes);
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
    if (!::WriteConsoleW(console.Get(), text.data() + done, piece, &n, nullptr) || n == 0) return;
    done += n;
  }
}

bool WinShell::OpenUrl(const std::string& url) {
  // Above 32 is success; anything else is an error code (no program for it, not found, ...).
  const HINSTANCE rc =
      ::ShellExecuteW(nullptr, L"open", win::Widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(rc) > 32;
}

bool WinShell::EditFile(const std::string& path) {
  const std::wstring file = win::Widen(path);
  const HINSTANCE rc = ::ShellExecuteW(nullptr, L"edit", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(rc) > 32) return true;
  // Notepad from the system's own folder, never one found elsewhere.
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  const std::wstring notepad = std::wstring(system, length) + L"\\notepad.exe";
  const std::wstring argument = L"\"" + file + L"\"";
  const HINSTANCE again =
      ::ShellExecuteW(nullptr, L"open", notepad.c_str(), argument.c_str(), nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(again) > 32;
}

void WinShell::CopyText(const std::string& text) {
  const std::wstring wide = win::Widen(text);
  if (!::OpenClipboard(nullptr)) return;
  ::EmptyClipboard();
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    std::memcpy(::GlobalLock(memory), wide.c_str(), bytes);
    ::GlobalUnlock(memory);
    // On success the clipboard owns the memory.
    if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) ::GlobalFree(memory);
  }
  ::CloseClipboard();
}

void WinMachine::Wire(Services& sv) {
  sv.launcher = &launcher;
  sv.sleeper = &sleeper;
  sv.clock = &clock;
  sv.prober = &prober;
  sv.protector = &protector;
  sv.random = &random;
  sv.locker = &locker;
  sv.portOwners = &portOwners;
}

namespace {

class HeldFileLock : public FileLocker::Held {
 public:
  explicit HeldFileLock(win::UniqueHandle file) : file_(std::move(file)) {}
  ~HeldFileLock() override {
    OVERLAPPED at{};
    ::UnlockFileEx(file_.Get(), 0, MAXDWORD, MAXDWORD, &at);
  }

 private:
  win::UniqueHandle file_;
};

std::unique_ptr<FileLocker::Held> TakeFileLock(const std::string& path, bool wait) {
  // Shared for reading and writing: the lock, not the sharing mode, keeps the other processes out.
  const std::wstring wide = win::Widen(path);
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  win::UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid() && ::GetLastError() == ERROR_ACCESS_DENIED) {
    file = win::UniqueHandle(::CreateFileW(wide.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!file.Valid()) {
    throw RunnerError("Cannot open the lock file \"" + path +
                      "\": " + win::SystemErrorText(::GetLastError()));
  }
  OVERLAPPED at{};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!::LockFileEx(file.Get(), flags, 0, MAXDWORD, MAXDWORD, &at)) {
    if (!wait && ::GetLastError() == ERROR_LOCK_VIOLATION) return nullptr;
    throw RunnerError("Cannot lock \"" + path + "\": " + win::SystemErrorText(::GetLastError()));
  }
  return std::make_unique<HeldFileLock>(std::move(file));
}

}  // namespace

std::unique_ptr<FileLocker::Held> WinFileLocker::Lock(const std::string& path) {
  return TakeFileLock(path, true);
}

std::unique_ptr<FileLocker::Held> WinFileLocker::TryLock(const std::string& path) {
  return TakeFileLock(path, false);
}

std::string WinExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return win::Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace runner
