#pragma once
// The Windows backends of the platform interfaces.
#include <memory>
#include <string>

#include "platform/interfaces.h"

namespace runner {

// CreateProcessW with the command line exactly as built (the system splits it, the program finds its
// own arguments); three pipes, stdout and stderr drained at the same time by two readers in pieces of
// up to 2048 bytes; idle called while waiting. A program named without a path is found the system's
// way: the folder of our executable first, then the current folder, system32 and PATH.
class WinLauncher : public Launcher {
 public:
  LaunchResult Run(const LaunchRequest& request) override;
};

class WinSleeper : public Sleeper {
 public:
  void Sleep(int ms, const std::function<void()>& idle) override;
  std::int64_t SteadyMs() override;
};

class WinClock : public Clock {
 public:
  std::tm LocalNow() override;
};

// The debug console of a windowed program: a console window opened on the first write (AllocConsole)
// and written as UTF-16, so the UTF-8 texts read right whatever the console's code page.
class WinConsole : public DebugConsole {
 public:
  void Write(const std::string& bytes) override;

 private:
  bool given_up_ = false;
};

class WinsockPortProber : public PortProber {
 public:
  WinsockPortProber();
  ~WinsockPortProber() override;
  ProbeResult Connect(int port) override;
  bool Answers(int port, bool greeting, int timeoutMs, const std::function<void()>& idle) override;

 private:
  bool started_ = false;
};

// The data-protection API for the current user (CryptProtectData / CryptUnprotectData).
class DpapiProtector : public DataProtector {
 public:
  std::string Protect(const std::string& plain) override;
  std::optional<std::string> Unprotect(const std::string& blob) override;
  // Every blob the API gives begins with its version (1) and the provider's identifier.
  bool HasProtectedForm(const std::string& blob) override;
  std::string KeyDescription() override;
};

// LockFileEx on the whole file, created when missing; released when the handle closes (and by the
// system when the process ends).
class WinFileLocker : public FileLocker {
 public:
  std::unique_ptr<Held> Lock(const std::string& path) override;
};

// BCryptGenRandom, the system's preferred generator.
class BCryptRandom : public RandomSource {
 public:
  std::uint32_t Uniform(std::uint32_t upperExclusive) override;
};

// Addresses and folders open with their default program (ShellExecuteW, never waited for; false when
// the system has nothing to open it with); copying puts the text on the clipboard as Unicode text.
class WinShell : public Shell {
 public:
  bool OpenUrl(const std::string& url) override;
  void CopyText(const std::string& text) override;
};

// The machine's own services for a front end: everything but the person (prompter), the window
// (message panel, console, pump) and the desktop (shell), which each front end brings itself.
struct WinMachine {
  void Wire(Services& sv);

  WinLauncher launcher;
  WinSleeper sleeper;
  WinClock clock;
  WinsockPortProber prober;
  DpapiProtector protector;
  BCryptRandom random;
  WinFileLocker locker;
};

// The full path of the running executable (UTF-8).
std::string WinExecutablePath();

}  // namespace runner
