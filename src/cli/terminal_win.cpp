#include <windows.h>

#include <iostream>
#include <iterator>
#include <mutex>

#include "cli/terminal_io.h"
#include "platform/win32/files_win.h"
#include "sys/win32/win_util.h"

namespace runner::cli {

void WriteStream(int stream, std::string_view bytes) {
  const HANDLE h = ::GetStdHandle(stream == kStderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) {
    // A console shows UTF-16 right whatever its code page; a pipe or file gets the bytes as they are.
    const std::wstring text = win::Widen(bytes);
    std::size_t done = 0;
    while (done < text.size()) {
      DWORD n = 0;
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
      if (!::WriteConsoleW(h, text.data() + done, piece, &n, nullptr) || n == 0) return;
      done += n;
    }
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 65536));
    if (!::WriteFile(h, bytes.data() + done, piece, &n, nullptr) || n == 0) return;
    done += n;
  }
}

bool StdinIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool StreamIsTerminal(int stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(stream == kStderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), &mode) !=
         0;
}

bool HasAdministratorRights() {
  // The token's Administrators group counts only when it is enabled: under UAC an administrator's
  // ordinary console holds it for denying only, and that is not enough to control services.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  if (!::CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  ::FreeSid(administrators);
  return member != FALSE;
}

namespace {

// The console's input mode while the echo is off, so that an interrupt can give it back: the mode
// belongs to the console, not to us, and would outlast the process.
std::mutex g_echoMutex;
std::optional<DWORD> g_savedInputMode;

void RestoreInputMode() {
  std::lock_guard<std::mutex> lock(g_echoMutex);
  if (g_savedInputMode) ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), *g_savedInputMode);
  g_savedInputMode.reset();
}

BOOL WINAPI OnInterrupt(DWORD /*event*/) {
  RestoreInputMode();
  // Waits for a file call under way, then removes what this process began and has not put in place.
  files::AbandonTemporaries();
  return FALSE;  // the system's own handler ends the process
}

}  // namespace

std::shared_ptr<void> EchoOff() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!::GetConsoleMode(in, &saved)) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_echoMutex);
    if (!::SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) return nullptr;
    g_savedInputMode = saved;
  }
  return std::shared_ptr<void>(nullptr, [](void*) { RestoreInputMode(); });
}

std::optional<std::string> ReadInputLine() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(in, &mode)) {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;  // a last line without its break still counts
    return line;
  }
  // Characters typed after the Enter of this line (a pasted block) wait here for the next read.
  static std::wstring pending;
  for (;;) {
    const std::size_t end = pending.find(L'\n');
    if (end != std::wstring::npos) {
      std::wstring line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // Ctrl+Z at the start of a line is the console's end of input.
      if (!line.empty() && line.front() == L'\x1a') return std::nullopt;
      return win::Narrow(line);
    }
    wchar_t buffer[512];
    DWORD n = 0;
    // Ctrl+C ends the read with nothing (and reaches the interrupt handler): the end of input.
    if (!::ReadConsoleW(in, buffer, static_cast<DWORD>(std::size(buffer)), &n, nullptr) || n == 0) {
      if (pending.empty() || pending.front() == L'\x1a') return std::nullopt;
      std::wstring line;
      line.swap(pending);
      return win::Narrow(line);
    }
    pending.append(buffer, n);
  }
}

void HandleInterrupts() { ::SetConsoleCtrlHandler(OnInterrupt, TRUE); }

}  // namespace runner::cli
