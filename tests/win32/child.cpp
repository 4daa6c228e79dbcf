// A child for the launcher tests under Wine. Its first argument says what to do:
//   args A B ...     prints every argument after "args" in brackets, one a line
//   flood N          writes N bytes to standard error, then N to standard output
//   read             reads standard input to its end and prints the byte count
//   exit N           ends with exit code N
//   console-text T   prints T in the console's output code page, as the system's tools write
//   state            prints its error mode and whether it has a console window
// Under any other name than its own it only notes, in NAME.ran beside itself, that it was run.
// windows.h before the headers that build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "sys/win32/win_util.h"

namespace {

void WriteAll(HANDLE h, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!::WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr)) return;
    done += n;
  }
}

// The text of a wide argument as the system's console programs write it: in their console's output
// code page.
std::string InConsoleCodePage(const wchar_t* text) {
  return runner::win::Narrow(text, ::GetConsoleOutputCP());
}

}  // namespace

int main(int argc, char** argv) {
  // Copied under another name (a planted sc.exe, say), it only records that it ran, beside itself: one
  // line per run, the command line it was given.
  wchar_t self[MAX_PATH];
  const DWORD selfLength = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring selfPath(self, selfLength);
  if (selfPath.size() < 13 || _wcsicmp(selfPath.c_str() + selfPath.size() - 13, L"win_child.exe") != 0) {
    const HANDLE log = ::CreateFileW((selfPath + L".ran").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    WriteAll(log, runner::win::Narrow(::GetCommandLineW()) + "\n");
    ::CloseHandle(log);
    return 1;
  }
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "args") {
    // The wide command line, so the arguments arrive as written whatever the ANSI code page.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::string out;
    for (int i = 2; i < count; ++i) {
      out += "[" + runner::win::Narrow(wide[i]) + "]\n";
    }
    ::LocalFree(wide);
    WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), out);
    return 0;
  }
  if (mode == "flood" && argc == 3) {
    const std::size_t n = std::strtoul(argv[2], nullptr, 10);
    WriteAll(::GetStdHandle(STD_ERROR_HANDLE), std::string(n, 'e'));
    WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), std::string(n, 'o'));
    return 0;
  }
  if (mode == "read") {
    std::size_t total = 0;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0)
      total += n;
    std::printf("read %zu\n", total);
    return 0;
  }
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "console-text") {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), InConsoleCodePage(count > 2 ? wide[2] : L"") + "\r\n");
    ::LocalFree(wide);
    return 0;
  }
  if (mode == "state") {
    std::printf("error mode %u, console window %s\n", ::GetErrorMode(),
                ::GetConsoleWindow() != nullptr ? "shown" : "none");
    return 0;
  }
  std::fprintf(stderr, "child: unknown mode\n");
  return 100;
}
