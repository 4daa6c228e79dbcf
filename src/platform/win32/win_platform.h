#pragma once
// The Windows backends of the platform interfaces.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// The debug console of a windowed program: a console window of a small host process of its own,
// started on the first write with hostCommandLine (the program itself with --debug-console), which
// shows what the program writes to it through a pipe as UTF-16, so the UTF-8 texts read right
// whatever the console's code page. A console of the program's own would end the program with it when
// its close button is pressed (the system ends every process of a closed console once its handler
// returns, or after a few seconds): closing this one ends the host alone, the program goes on and
// opens no console again. Ctrl+C and Ctrl+Break in it end nothing. The console goes with the program.
class WinConsole : public DebugConsole {
 public:
  explicit WinConsole(std::string hostCommandLine);
  ~WinConsole() override;
  WinConsole(const WinConsole&) = delete;
  WinConsole& operator=(const WinConsole&) = delete;
  void Write(const std::string& bytes) override;

  // The host process's id; 0 before the first write or when it could not be started.
  unsigned long HostProcessId() const { return hostId_; }

 private:
  bool StartHost();

  std::string hostCommandLine_;
  std::mutex mutex_;
  bool givenUp_ = false;
  std::intptr_t pipe_ = 0;  // the writing end of the host's input (a HANDLE)
  unsigned long hostId_ = 0;
};

// The host of WinConsole: opens a console, shows what arrives on standard input (UTF-8) in it until
// that ends, and ignores Ctrl+C and Ctrl+Break. Its exit code: 0.
int RunDebugConsoleHost();

// Asks the system's table of listening sockets first (GetExtendedTcpTable, IPv4 and IPv6): a port
// that no socket reachable at 127.0.0.1 listens on is refused without a connect, which on Windows
// would take about two seconds to be refused. A listener is confirmed by a connect, so the answers
// are those of a connect to 127.0.0.1. askTable false: the connect alone (tests compare the two).
class WinsockPortProber : public PortProber {
 public:
  explicit WinsockPortProber(bool askTable = true);
  ~WinsockPortProber() override;
  ProbeResult Connect(int port) override;
  bool Answers(int port, AnswerSign sign, int timeoutMs, const std::function<void()>& idle) override;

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

// Addresses and folders open with their default program (ShellExecuteExW; false when the system has
// nothing to open it with or the program it started ended at once with an error, which it is watched
// for a moment); copying puts the text on the clipboard as Unicode text.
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
