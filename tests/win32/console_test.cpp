// The debug console of the windowed panel: opened on the first write, the UTF-8 text shown as such.
// Needs a display (xvfb-run under Wine): without one the console opens but every write fails.
// windows.h before the headers that build on it.
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/terminal.h"
#include "platform/win32/win_platform.h"
#include "sys/win32/win_util.h"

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

// Types text into the console's input as keystrokes, each character as the keyboard gives it.
void Type(const std::wstring& text) {
  win::UniqueHandle in(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(in.Valid());
  std::vector<INPUT_RECORD> records;
  for (wchar_t c : text) {
    for (BOOL down : {TRUE, FALSE}) {
      INPUT_RECORD record{};
      record.EventType = KEY_EVENT;
      record.Event.KeyEvent.bKeyDown = down;
      record.Event.KeyEvent.wRepeatCount = 1;
      record.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
      record.Event.KeyEvent.uChar.UnicodeChar = c;
      records.push_back(record);
    }
  }
  DWORD written = 0;
  ASSERT_TRUE(::WriteConsoleInputW(in.Get(), records.data(), static_cast<DWORD>(records.size()), &written));
}

// A password typed in a console is read as typed (ReadConsoleW), whatever the console's code page:
// letters outside it are not lost on the way.
TEST(RunnerctlConsole, APasswordTypedInTheConsoleArrivesAsTyped) {
  ::FreeConsole();
  ASSERT_TRUE(::AllocConsole());
  win::UniqueHandle in(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(in.Valid());
  ::SetStdHandle(STD_INPUT_HANDLE, in.Get());
  Type(L"P\u00e4ssw\u00f6rd \u5bc6\u7801\r");
  Type(L"second\r");
  cli::TerminalInput input;
  ASSERT_TRUE(input.Interactive());
  EXPECT_EQ(input.ReadLine(false), "P\xC3\xA4ssw\xC3\xB6rd \xE5\xAF\x86\xE7\xA0\x81");  // Pässwörd 密码
  EXPECT_EQ(input.ReadLine(true), "second");
  // The echo is back once the secret has been read.
  DWORD mode = 0;
  ASSERT_TRUE(::GetConsoleMode(in.Get(), &mode));
  EXPECT_NE(mode & ENABLE_ECHO_INPUT, 0u);
  ::SetStdHandle(STD_INPUT_HANDLE, nullptr);
  ::FreeConsole();
}

// Ctrl+C in the panel's debug console does not end the panel.
TEST(WinConsole, CtrlCInTheDebugConsoleLeavesTheProgramRunning) {
  ::FreeConsole();
  WinConsole console;
  bool closed = false;
  console.OnClosed([&closed] { closed = true; });
  console.Write("=== Debug Console [Mode: 1] ===\r\n");
  ASSERT_NE(::GetConsoleWindow(), nullptr);
  // (Wine cannot send Ctrl+Break: Ctrl+C stands for both.)
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  ::Sleep(500);  // the event is handled on a thread of its own
  EXPECT_FALSE(closed);
  console.Write("> still here\r\n");
  EXPECT_NE(ConsoleRows(2).find(L"> still here"), std::wstring::npos);
}

// The console's close button: what must be kept is handed over first, then the console goes and the
// program stays; later lines do not open a new console. (Wine cannot send the close event itself, so
// the handler is given it as the system would.)
TEST(WinConsole, ClosingTheDebugConsoleSavesFirstAndLeavesTheProgramRunning) {
  ::FreeConsole();
  WinConsole console;
  int closed = 0;
  console.OnClosed([&closed] { ++closed; });
  console.Write("=== Debug Console [Mode: 1] ===\r\n");
  ASSERT_NE(::GetConsoleWindow(), nullptr);
  EXPECT_TRUE(console.HandleEvent(CTRL_CLOSE_EVENT));
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(::GetConsoleWindow(), nullptr);
  console.Write("> after the close\r\n");
  EXPECT_EQ(::GetConsoleWindow(), nullptr) << "a line after the close opened a console again";
}

}  // namespace
}  // namespace runner
