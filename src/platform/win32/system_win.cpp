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

// How long the program that opens an address is watched for an error.
constexpr DWORD kOpenerWatchMs = 1500;

}  // namespace

WinConsole::WinConsole(std::string hostCommandLine) : hostCommandLine_(std::move(hostCommandLine)) {}

WinConsole::~WinConsole() {
  // The host sees its input end and closes its console.
  if (pipe_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(pipe_));
}

bool WinConsole::StartHost() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, nullptr, 0)) return false;
  win::UniqueHandle readEnd(read);
  win::UniqueHandle writeEnd(write);
  // Only the host's end is inherited, and only for this start.
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = read;
  std::wstring commandLine = win::Widen(hostCommandLine_);
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process);
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  if (!started) return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  hostId_ = process.dwProcessId;
  pipe_ = reinterpret_cast<std::intptr_t>(writeEnd.Release());
  return true;
}

void WinConsole::Write(const std::string& bytes) {
  // A console that cannot be opened, or that the user closed, is given up on quietly: the log is a
  // help, never a reason to stop.
  std::lock_guard<std::mutex> lock(mutex_);
  if (givenUp_) return;
  if (pipe_ == 0 && !StartHost()) {
    givenUp_ = true;
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 65536));
    if (!::WriteFile(reinterpret_cast<HANDLE>(pipe_), bytes.data() + done, piece, &n, nullptr)) {
      // The host has ended: its console was closed.
      ::CloseHandle(reinterpret_cast<HANDLE>(pipe_));
      pipe_ = 0;
      givenUp_ = true;
      return;
    }
    done += n;
  }
}

namespace {

// How many bytes at the end of text begin a UTF-8 sequence that has not arrived whole yet.
std::size_t UnfinishedTail(const std::string& text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

int RunDebugConsoleHost() {
  // The pipe first: opening the console makes its own handles the standard ones.
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (::GetConsoleWindow() == nullptr) ::AllocConsole();
  ::SetConsoleCtrlHandler(nullptr, TRUE);  // Ctrl+C and Ctrl+Break end nothing here
  // CONOUT$ is the console itself, whatever the standard handles are.
  const win::UniqueHandle console(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                                nullptr));
  std::string pending;
  char piece[4096];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(input, piece, sizeof piece, &n, nullptr) || n == 0) return 0;
    pending.append(piece, n);
    const std::size_t whole = pending.size() - UnfinishedTail(pending);
    const std::wstring text = win::Widen(std::string_view(pending).substr(0, whole));
    pending.erase(0, whole);
    std::size_t done = 0;
    while (console.Valid() && done < text.size()) {
      DWORD written = 0;
      const DWORD part = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
      if (!::WriteConsoleW(console.Get(), text.data() + done, part, &written, nullptr) || written == 0) break;
      done += written;
    }
  }
}

bool WinShell::OpenUrl(const std::string& url) {
  // ShellExecuteExW says whether the system found something to open the address with. The program it
  // started for it (the browser, or the handler that hands the address on) is watched a moment: one
  // that ends at once with an error code opened nothing. One still running, one that ended well (it
  // handed the address to a browser already running) or none to watch (the address went to a running
  // program) counts as opened. No error box: the caller says what failed.
  const std::wstring target = win::Widen(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return false;
  if (info.hProcess == nullptr) return true;
  const win::UniqueHandle process(info.hProcess);
  if (::WaitForSingleObject(process.Get(), kOpenerWatchMs) != WAIT_OBJECT_0) return true;
  DWORD code = 0;
  return ::GetExitCodeProcess(process.Get(), &code) && code == 0;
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

// While another holds the lock: wait for it, or fail at once.
enum class Waiting { Block, FailAtOnce };

std::unique_ptr<FileLocker::Held> TakeFileLock(const std::string& path, Waiting waiting) {
  const bool wait = waiting == Waiting::Block;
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
  return TakeFileLock(path, Waiting::Block);
}

std::unique_ptr<FileLocker::Held> WinFileLocker::TryLock(const std::string& path) {
  return TakeFileLock(path, Waiting::FailAtOnce);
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
