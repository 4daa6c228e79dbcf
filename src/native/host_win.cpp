#include <windows.h>

#include <utility>

#include "native/host.h"
#include "platform/win32/win_platform.h"

namespace runner {

struct Host::Parts {
  WinMachine machine;
  WinShell shell;
  WinConsole console;
};

Host::Host() : exe_(WinExecutablePath()), parts_(std::make_unique<Parts>()) {}

Host::~Host() = default;

DebugConsole& Host::Console() { return parts_->console; }

void Host::OnConsoleClosed(std::function<void()> onClosed) { parts_->console.OnClosed(std::move(onClosed)); }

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
  ctx.style = PlatformStyle::Windows();
  ctx.exePath = exe_;
}

}  // namespace runner
