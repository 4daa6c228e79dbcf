#include <filesystem>

#include "native/host.h"
#include "platform/posix/posix_platform.h"

namespace runner {

struct Host::Parts {
  explicit Parts(const std::string& folder) : machine(folder) {}
  PosixMachine machine;
  XdgShell shell;
  StdoutConsole console;
};

Host::Host() {
  // A link elsewhere still drives the runtime it points into.
  const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
  exe_ = exe.string();
  parts_ = std::make_unique<Parts>(exe.parent_path().string());
}

Host::~Host() = default;

DebugConsole& Host::Console() { return parts_->console; }

// The debug console here is the standard output: nothing to start beside the front end.
std::optional<int> Host::RunHelper(int /*argc*/, char** /*argv*/) { return std::nullopt; }

Shell& Host::SystemShell() { return parts_->shell; }

// The X11 and Wayland desktops decide themselves which window comes to the front.
void Host::LetOtherWindowTakeFront() {}
void Host::BringToFront(std::uintptr_t /*nativeWindow*/) {}

void Host::Wire(Context& ctx) {
  parts_->machine.Wire(ctx.sv);
  ctx.sv.shell = &parts_->shell;
  ctx.style = PlatformStyle::Posix();
  ctx.exePath = exe_;
}

}  // namespace runner
