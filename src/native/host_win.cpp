/*
 * Supplies the Windows services and desktop calls behind Host. The same executable has a second
 * role: the console is given a command line that starts it again with a switch, which RunHelper
 * recognises in the new process.
 */
#include <windows.h>

#include <string>
#include <utility>

#include "core/util/text.h"
#include "native/host.h"
#include "platform/win32/win_platform.h"
#include "sys/win32/win_util.h"

namespace runner {

namespace {

constexpr const char* kConsoleHostSwitch = "--debug-console";

}  // namespace

struct Host::Parts {
  // Quoting keeps a path with spaces one argument, so the child sees the argc of 2 that RunHelper
  // expects.
  explicit Parts(const std::string& exe) : console(QuoteWindowsArg(exe) + " " + kConsoleHostSwitch) {}
  WinMachine machine;
  WinShell shell;
  WinConsole console;
};

// exe_ is declared before parts_, so it is already set when Parts reads it.
Host::Host() : exe_(WinExecutablePath()), parts_(std::make_unique<Parts>(exe_)) {}

std::optional<int> Host::RunHelper(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == kConsoleHostSwitch) return RunDebugConsoleHost();
  return std::nullopt;
}

Host::~Host() = default;

DebugConsole& Host::Console() { return parts_->console; }

Shell& Host::SystemShell() { return parts_->shell; }

void Host::LetOtherWindowTakeFront() { ::AllowSetForegroundWindow(ASFW_ANY); }

void Host::BringToFront(std::uintptr_t nativeWindow) {
  const HWND window = reinterpret_cast<HWND>(nativeWindow);
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
}

void Host::Wire(Context& ctx) {
  parts_->machine.Wire(ctx.sv);
  ctx.sv.shell = &parts_->shell;
  ctx.style = PlatformStyle::Windows(win::SystemFolder());
  ctx.exePath = exe_;
}

}  // namespace runner
