// The debug console of the windowed panel: opened on the first write, the UTF-8 text shown as such.
// Needs a display (xvfb-run under Wine): without one the console opens but every write fails.
// windows.h before the headers that build on it.
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win_platform.h"
#include "platform/win32/win_util.h"

namespace runner {
namespace {

// The characters of the console's first rows, each row's trailing blanks dropped.
std::wstring ConsoleRows(int rows) {
  win::UniqueHandle out(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!out.Valid() || !::GetConsoleScreenBufferInfo(out.Get(), &info)) return L"(no console)";
  std::wstring text;
  for (SHORT y = 0; y < rows; ++y) {
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(out.Get(), row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
    row.resize(read);
    while (!row.empty() && row.back() == L' ') row.pop_back();
    text += row + L"\n";
  }
  return text;
}

TEST(WinConsole, WhatIsWrittenReadsBackFromTheConsole) {
  // A windowed program has no console; the test program's own one goes first.
  ::FreeConsole();
  ASSERT_EQ(::GetConsoleWindow(), nullptr);
  WinConsole console;
  console.Write("=== Debug Console [Mode: 1] ===\r\n");
  console.Write("\r\n> LoadConfig");
  console.Write(": \xE6\x8E\xA7\xE5\x88\xB6\xE9\x9D\xA2\xE6\x9D\xBF");  // 控制面板, UTF-8
  EXPECT_NE(::GetConsoleWindow(), nullptr);
  EXPECT_EQ(ConsoleRows(3), L"=== Debug Console [Mode: 1] ===\n\n> LoadConfig: \u63A7\u5236\u9762\u677F\n");
}

}  // namespace
}  // namespace runner
