#pragma once
// The Windows backends of the platform interfaces.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/interfaces.h"

namespace runner {

// CreateProcessW with the command line exactly as built (the system splits it, the program finds its
// own arguments); three pipes, stdout and stderr drained at the same time by two readers in pieces of
// up to 2048 bytes; idle called while waiting. A program named without a path (sc, net, ipconfig,
// cmd.exe, explorer) is looked for in the system folder, the Windows folder and the absolute folders
// of PATH only: never in our executable's folder or the current folder, the runtime, where a planted
// sc.exe would otherwise run with the panel's rights. A hidden child gets no console window; no child
// shows a critical-error box. Output that is not UTF-8 is read in the child's console code page and
// handed on as UTF-8.
class WinLauncher : public Launcher {
 public:
  WinLauncher();
  LaunchResult Run(const LaunchRequest& request) override;

  // The full path of the program a command line names without a path; "" when none of the system's
  // folders has it; nullopt when the command line names its program with a path.
  static std::optional<std::string> ResolveProgram(const std::string& commandLine);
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
// and written as UTF-16, so the UTF-8 texts read right whatever the console's code page. The console
// belongs to the program, so by default its close button and Ctrl+C would end the program on the
// spot: here Ctrl+C and Ctrl+Break are ignored, and closing the console calls onClosed (on the
// console's own thread; the front end saves its settings there), detaches the console and leaves
// the program running, which opens no console again.
class WinConsole : public DebugConsole {
 public:
  WinConsole();
  ~WinConsole() override;
  void Write(const std::string& bytes) override;
  void OnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }

  // What the console's handler does for one event; true: handled, the program goes on.
  bool HandleEvent(unsigned long event);

 private:
  std::atomic<bool> given_up_{false};
  std::function<void()> onClosed_;
};

// Asks the system's table of listening sockets first (GetExtendedTcpTable, IPv4 and IPv6): a port
// that no socket reachable at 127.0.0.1 listens on is refused without a connect, which on Windows
// would take about two seconds to be refused. A listener is confirmed by a connect, so the answers
// are those of a connect to 127.0.0.1. askTable false: the connect alone (tests compare the two).
class WinsockPortProber : public PortProber {
 public:
  explicit WinsockPortProber(bool askTable = true);
  ~WinsockPortProber() override;
  ProbeResult Connect(int port) override;
  bool Answers(int port, bool greeting, int timeoutMs, const std::function<void()>& idle) override;

 private:
  ProbeResult ConnectNow(int port);
  bool started_ = false;
  bool askTable_ = true;
};

// The same table names the process that listens on a port, on any local address, and its program's
// file name ("httpd.exe"; empty for another user's process that we may not ask about).
class WinPortOwnerFinder : public PortOwnerFinder {
 public:
  std::optional<PortHolder> FindListener(int port) override;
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
  std::unique_ptr<Held> TryLock(const std::string& path) override;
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
  // The file's "edit" verb; a type without one (".conf") goes to the system's Notepad.
  bool EditFile(const std::string& path) override;
};

// The machine's own services for a front end: everything but the person (prompter), the window
// (message panel, console, pump) and the desktop (shell), which each front end brings itself.
struct WinMachine {
  void Wire(Services& sv);

  WinLauncher launcher;
  WinSleeper sleeper;
  WinClock clock;
  WinsockPortProber prober;
  WinPortOwnerFinder portOwners;
  DpapiProtector protector;
  BCryptRandom random;
  WinFileLocker locker;
};

// The full path of the running executable (UTF-8).
std::string WinExecutablePath();

}  // namespace runner
