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
#include "core/util/text.h"
#include "platform/win32/win_platform.h"
#include "sys/win32/win_util.h"

namespace runner {
namespace {

// The characters of the first rows of the console this program is attached to, each row's trailing
// blanks dropped.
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

std::string HostCommandLine() { return QuoteWindowsArg(CONSOLE_HOST_PATH); }

// This program attached to the console of the debug console's host for as long as it lives, with
// Ctrl+C ignored here as well: the program itself has no console.
class AttachedTo {
 public:
  explicit AttachedTo(unsigned long pid) {
    ::FreeConsole();
    attached_ = ::AttachConsole(pid) != FALSE;
    ::SetConsoleCtrlHandler(nullptr, TRUE);
  }
  ~AttachedTo() {
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::FreeConsole();
  }
  bool ok() const { return attached_; }

 private:
  bool attached_ = false;
};

// The host's first rows once they hold want (the host shows what arrives on its own thread of time),
// or what they hold after ten seconds.
std::wstring RowsOnceThere(unsigned long pid, int rows, const std::wstring& want) {
  std::wstring seen;
  for (int i = 0; i < 200; ++i) {
    {
      const AttachedTo console(pid);
      seen = console.ok() ? ConsoleRows(rows) : L"(cannot attach)";
    }
    if (seen.find(want) != std::wstring::npos) break;
    ::Sleep(50);
  }
  return seen;
}

TEST(WinConsole, WhatIsWrittenReadsBackFromTheConsole) {
  // A windowed program has no console; the test program's own one goes first.
  ::FreeConsole();
  WinConsole console(HostCommandLine());
  console.Write("=== Debug Console [Mode: 1] ===\r\n");
  console.Write("\r\n> LoadConfig");
  console.Write(": \xE6\x8E\xA7\xE5\x88");  // 控制面板 in UTF-8, cut inside a character
  console.Write("\xB6\xE9\x9D\xA2\xE6\x9D\xBF");
  ASSERT_NE(console.HostProcessId(), 0u);
  EXPECT_EQ(::GetConsoleWindow(), nullptr) << "the program itself has a console";
  const std::wstring want = L"=== Debug Console [Mode: 1] ===\n\n> LoadConfig: \u63A7\u5236\u9762\u677F\n";
  EXPECT_EQ(RowsOnceThere(console.HostProcessId(), 3, want), want);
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
  EXPECT_EQ(input.ReadLine(Typing::Masked),
            "P\xC3\xA4ssw\xC3\xB6rd \xE5\xAF\x86\xE7\xA0\x81");  // Pässwörd 密码
  EXPECT_EQ(input.ReadLine(Typing::Shown), "second");
  // The echo is back once the secret has been read.
  DWORD mode = 0;
  ASSERT_TRUE(::GetConsoleMode(in.Get(), &mode));
  EXPECT_NE(mode & ENABLE_ECHO_INPUT, 0u);
  ::SetStdHandle(STD_INPUT_HANDLE, nullptr);
  ::FreeConsole();
}

// Ctrl+C in the panel's debug console ends nothing.
TEST(WinConsole, CtrlCInTheDebugConsoleLeavesItRunning) {
  ::FreeConsole();
  WinConsole console(HostCommandLine());
  console.Write("=== Debug Console [Mode: 1] ===\r\n");
  const unsigned long pid = console.HostProcessId();
  ASSERT_NE(pid, 0u);
  ASSERT_NE(RowsOnceThere(pid, 1, L"Debug Console").find(L"Debug Console"), std::wstring::npos);
  const win::UniqueHandle host(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  {
    const AttachedTo attached(pid);
    ASSERT_TRUE(attached.ok());
    // (Wine cannot send Ctrl+Break: Ctrl+C stands for both.)
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    ::Sleep(500);  // the event is handled on a thread of its own
  }
  EXPECT_EQ(::WaitForSingleObject(host.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "Ctrl+C ended the console";
  console.Write("> still here\r\n");
  EXPECT_NE(RowsOnceThere(pid, 2, L"> still here").find(L"> still here"), std::wstring::npos);
}

// The console's close button, pressed as the window manager does (the window's close command): the
// console and its host go, this program goes on, and later lines open no console again.
TEST(WinConsole, ClosingTheDebugConsoleLeavesTheProgramRunning) {
  ::FreeConsole();
  WinConsole console(HostCommandLine());
  console.Write("=== Debug Console [Mode: 1] ===\r\n");
  const unsigned long pid = console.HostProcessId();
  ASSERT_NE(pid, 0u);
  ASSERT_NE(RowsOnceThere(pid, 1, L"Debug Console").find(L"Debug Console"), std::wstring::npos);
  const win::UniqueHandle host(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  HWND window = nullptr;
  {
    const AttachedTo attached(pid);
    window = ::GetConsoleWindow();
  }
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0));
  EXPECT_EQ(::WaitForSingleObject(host.Get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the console was not closed";
  console.Write("> after the close\r\n");
  console.Write("> and another line\r\n");
  EXPECT_EQ(console.HostProcessId(), pid) << "a line after the close opened a console again";
  EXPECT_EQ(::GetConsoleWindow(), nullptr);
}

}  // namespace
}  // namespace runner
