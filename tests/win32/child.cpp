// A child for the launcher tests under Wine. Its first argument says what to do:
//   args A B ...     prints every argument after "args" in brackets, one a line
//   flood N          writes N bytes to standard error, then N to standard output
//   read             reads standard input to its end and prints the byte count
//   exit N           ends with exit code N
// windows.h before the headers that build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void WriteAll(HANDLE h, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!::WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr)) return;
    done += n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "args") {
    // The wide command line, so the arguments arrive as written whatever the ANSI code page.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::string out;
    for (int i = 2; i < count; ++i) {
      const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string arg(static_cast<std::size_t>(n), '\0');
      ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
      arg.resize(static_cast<std::size_t>(n - 1));
      out += "[" + arg + "]\n";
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
  std::fprintf(stderr, "child: unknown mode\n");
  return 100;
}
