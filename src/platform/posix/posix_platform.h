#pragma once
// The POSIX backends of the platform interfaces.
#include <string>
#include <utility>
#include <vector>

#include "platform/interfaces.h"

namespace runner {

// posix_spawn with three pipes; the command line is split by the Windows rules; stdout and stderr are
// drained together with poll in reads of up to 2048 bytes; idle is called while waiting.
class PosixLauncher : public Launcher {
 public:
  // searchFirst: folders searched before $PATH for a program named without a "/" (the panel passes
  // its runner/bin/, so our stand-ins of the Windows tools win over any system tool of the same name).
  explicit PosixLauncher(std::vector<std::string> searchFirst = {});
  LaunchResult Run(const LaunchRequest& request) override;

 private:
  std::vector<std::string> searchFirst_;
};

class PosixSleeper : public Sleeper {
 public:
  void Sleep(int ms, const std::function<void()>& idle) override;
  std::int64_t SteadyMs() override;
};

class PosixClock : public Clock {
 public:
  std::tm LocalNow() override;
};

// The debug console on POSIX: the process's standard output.
class StdoutConsole : public DebugConsole {
 public:
  void Write(const std::string& bytes) override;
};

class PosixPortProber : public PortProber {
 public:
  ProbeResult Connect(int port) override;
  bool Answers(int port, AnswerSign sign, int timeoutMs, const std::function<void()>& idle) override;
  // 1 for root; otherwise the kernel's first unprivileged port (net.ipv4.ip_unprivileged_port_start,
  // 1024 unless the administrator lowered it). The servers inherit our user, not our capabilities.
  int LowestBindablePort() override;
};

// libsodium secretbox with a per-user key file (mode 0600) in keyDir, created on first use.
// keyDir empty: $XDG_CONFIG_HOME/runner, else $HOME/.config/runner.
// Reads /proc/net/tcp and /proc/net/tcp6 for the listening socket, then /proc/*/fd for the process
// that holds it and /proc/PID/comm for its name.
class ProcPortOwnerFinder : public PortOwnerFinder {
 public:
  explicit ProcPortOwnerFinder(std::string procRoot = "/proc") : procRoot_(std::move(procRoot)) {}
  std::optional<PortHolder> FindListener(int port) override;

 private:
  std::string procRoot_;
};

class SodiumProtector : public DataProtector {
 public:
  explicit SodiumProtector(std::string keyDir = {});
  std::string Protect(const std::string& plain) override;
  // Never creates the key file: a key made now could not open anything stored before.
  std::optional<std::string> Unprotect(const std::string& blob) override;
  bool HasProtectedForm(const std::string& blob) override;
  std::string KeyDescription() override;

 private:
  std::string KeyPath();
  std::string LoadOrCreateKey();
  std::string keyDir_;
};

// flock(2) on the file, created (0644) when missing; opened read-only where it may not be written.
class PosixFileLocker : public FileLocker {
 public:
  std::unique_ptr<Held> Lock(const std::string& path) override;
  std::unique_ptr<Held> TryLock(const std::string& path) override;
};

class SodiumRandom : public RandomSource {
 public:
  std::uint32_t Uniform(std::uint32_t upperExclusive) override;
};

// Opens addresses with xdg-open (detached, output discarded; false when there is none or it fails
// within a moment). The clipboard needs a desktop: the Qt front end copies itself and hands addresses
// to this one; with this one alone copying does nothing.
class XdgShell : public Shell {
 public:
  bool OpenUrl(const std::string& url) override;
  void CopyText(const std::string& text) override;
  // The desktop's default program for plain text (xdg-mime), started with gtk-launch where there is
  // one; otherwise xdg-open, which goes by the file's own type.
  bool EditFile(const std::string& path) override;
};

// The machine's own services for a front end: everything but the person (prompter), the window
// (message panel, console, pump) and the desktop (shell), which each front end brings itself.
struct PosixMachine {
  // runtimeFolder: where the panel's executable lies; the stand-ins of the Windows tools lie in its
  // runner/bin and are found before anything on PATH. keyDir: see SodiumProtector.
  explicit PosixMachine(const std::string& runtimeFolder, std::string keyDir = {});
  void Wire(Services& sv);

  PosixLauncher launcher;
  PosixSleeper sleeper;
  PosixClock clock;
  PosixPortProber prober;
  SodiumProtector protector;
  SodiumRandom random;
  ProcPortOwnerFinder portOwners;
  PosixFileLocker locker;
};

}  // namespace runner
