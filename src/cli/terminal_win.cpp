#include <windows.h>

#include "cli/terminal_io.h"
#include "platform/win32/win_util.h"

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

std::shared_ptr<void> EchoOff() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!::GetConsoleMode(in, &saved)) return nullptr;
  if (!::SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) return nullptr;
  return std::shared_ptr<void>(nullptr, [in, saved](void*) { ::SetConsoleMode(in, saved); });
}

}  // namespace runner::cli
