#pragma once
// What a front end takes from the system it runs on: where its executable lies, the machine's
// services, the desktop's shell, the debug console and how native paths look. One implementation per
// system (host_posix.cpp, host_win.cpp).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/base/context.h"

namespace runner {

class Host {
 public:
  Host();
  ~Host();
  // What the executable is started as beside the front end itself (on Windows the host of the debug
  // console, "--debug-console"): its exit code once it has run, nullopt for the front end.
  static std::optional<int> RunHelper(int argc, char** argv);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The full path of the real executable: the runtime is the folder it lies in, as for the panel.
  const std::string& ExecutablePath() const { return exe_; }
  // Wires the machine's services and the shell into ctx and sets its platform style and exePath. A
  // front end with its own shell or console sets them afterwards.
  void Wire(Context& ctx);
  // The system's debug console of a windowed program.
  DebugConsole& Console();
  // Lets another process of this user bring its window to the front after this one (Windows gives the
  // foreground only to the process the user last worked with); nothing where the desktop decides.
  void LetOtherWindowTakeFront();
  // Brings a window of this process to the front by the system's own call, where the toolkit would
  // only flash its taskbar entry (Windows); nothing where the desktop decides.
  void BringToFront(std::uintptr_t nativeWindow);
  // The desktop's own opener of addresses and folders, which says whether it could open them.
  Shell& SystemShell();

 private:
  struct Parts;
  std::string exe_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace runner
