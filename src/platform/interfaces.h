#pragma once
// The small interfaces through which the core reaches the operating system. The POSIX backends live in
// platform/posix, the Windows ones in platform/win32; tests supply fakes (tests/support).
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/util/owned_bytes.h"

namespace runner {

// How often every wait of the panel (a child, a pause, a poll) calls its idle hook: the window then
// repaints at most this far apart whichever waits follow each other, as each wait's first call comes
// this soon after it begins.
inline constexpr int kIdleWakeMs = 10;

struct LaunchRequest {
  std::string commandLine;       // one text, split by the Windows command-line rules on POSIX
  std::string workingDirectory;  // Location
  bool hidden = true;
  std::string input;           // written to the child's stdin before it is closed (usually empty)
  std::function<void()> idle;  // called every kIdleWakeMs while waiting, so the window can repaint
};

struct LaunchResult {
  OwnedBytes out;  // standard output, bytes as written
  OwnedBytes err;  // standard error, bytes as written
  int exitCode = 0;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Runs the child to its end. Throws RunnerError naming the command line and the system error when
  // the program cannot be started.
  virtual LaunchResult Run(const LaunchRequest& request) = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Pauses for ms milliseconds; idle (may be empty) is called every kIdleWakeMs meanwhile.
  virtual void Sleep(int ms, const std::function<void()>& idle) = 0;
  // Milliseconds of a steady clock (not the time of day, which may jump): what the bound of a wait
  // is measured with.
  virtual std::int64_t SteadyMs() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::tm LocalNow() = 0;  // broken-down local date and time
};

// How what the user types into an input box shows: as typed, or masked (a password; on a terminal the
// echo is off).
enum class Typing { Shown, Masked };

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  virtual bool AskYesNo(const std::string& text) = 0;  // true only for Yes
  // An input box; nullopt when cancelled.
  virtual std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                             const std::string& initial, Typing typing) = 0;
  // An input box whose value check may refuse: check gives the reason, or nothing for a value it takes.
  // A window keeps its box open over a refusal, with the refused text selected for typing over; here
  // the reason is shown and the box counts as cancelled.
  virtual std::optional<std::string> AskCheckedText(
      const std::string& caption, const std::string& prompt, const std::string& initial, Typing typing,
      const std::function<std::string(const std::string&)>& check) {
    std::optional<std::string> value = AskText(caption, prompt, initial, typing);
    if (!value) return value;
    const std::string refusal = check(*value);
    if (refusal.empty()) return value;
    ShowMessage(refusal);
    return std::nullopt;
  }
  // A message with a button that copies a secret just set: true when the user pressed it (its caption
  // is copyCaption). Where nothing can be copied (a terminal) nothing is shown.
  virtual bool OfferCopy(const std::string& /*text*/, const std::string& /*copyCaption*/) { return false; }
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Hands the address to the desktop's default handler. False when, as far as can be told, nothing
  // took it (no browser, the handler failed at once); the address is never printed or logged here.
  virtual bool OpenUrl(const std::string& url) = 0;
  virtual void CopyText(const std::string& text) = 0;  // the clipboard
  // Opens a text file with the desktop's editor for text (Windows: the file's "edit" verb). False when,
  // as far as can be told, nothing took it; where there is no desktop, nothing does.
  virtual bool EditFile(const std::string& /*path*/) { return false; }
};

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void Append(const std::string& text) = 0;  // text added at the end of the message panel
  // Text laid out in columns (a tool's listing): shown in a fixed-pitch font where the panel can.
  virtual void AppendFixedPitch(const std::string& text) { Append(text); }
};

class DebugConsole {
 public:
  virtual ~DebugConsole() = default;
  virtual void Write(const std::string& bytes) = 0;  // written and flushed at once
};

enum class ProbeResult { Accepted, Refused, SocketError };

// What shows that a server answers at its port.
enum class AnswerSign {
  Accepting,  // it accepts the connection
  Greeting,   // its first bytes arrive as well (a database greets its clients only once it has finished
              // starting; its port opens before)
};

class PortProber {
 public:
  virtual ~PortProber() = default;
  virtual ProbeResult Connect(int port) = 0;  // blocking TCP connect to 127.0.0.1:port
  // The lowest port a server started by this process may listen on (1 where every port may be bound).
  virtual int LowestBindablePort() { return 1; }
  // Whether a server answers at 127.0.0.1:port within timeoutMs, by the sign given. idle (may be empty)
  // is called every kIdleWakeMs meanwhile. A prober that cannot tell says false, and a wait for the
  // server then runs to its bound.
  virtual bool Answers(int /*port*/, AnswerSign /*sign*/, int /*timeoutMs*/,
                       const std::function<void()>& /*idle*/) {
    return false;
  }
};

// A program that listens on a TCP port, as far as the system tells: pid 0 and an empty name when the
// socket is seen but not whose it is (another user's process, without the right to look).
struct PortHolder {
  int pid = 0;
  std::string name;
};

class PortOwnerFinder {
 public:
  virtual ~PortOwnerFinder() = default;
  // Who listens on the TCP port, on any local address; nullopt when nobody is seen listening.
  virtual std::optional<PortHolder> FindListener(int port) = 0;
};

class DataProtector {
 public:
  virtual ~DataProtector() = default;
  virtual std::string Protect(const std::string& plain) = 0;                  // opaque bytes
  virtual std::optional<std::string> Unprotect(const std::string& blob) = 0;  // nullopt if not ours
  // Whether blob has the form Protect gives, so that a blob Unprotect cannot open is a protected value
  // this user cannot open rather than a clear text of an older file. An implementation that cannot
  // tell says false, and every blob it cannot open counts as clear text.
  virtual bool HasProtectedForm(const std::string& /*blob*/) { return false; }
  // What opening needs, for the message when it fails ("the key file \"...\"").
  virtual std::string KeyDescription() { return "the current user's data-protection key"; }
};

// An exclusive lock on a file that every process of the runtime opens, so that two of them never
// read-modify-write the same files at once. Blocks until the lock is ours; it is held until the
// returned handle is destroyed (and released by the system when the process ends). Throws RunnerError
// naming the file when it cannot be opened.
class FileLocker {
 public:
  class Held {
   public:
    virtual ~Held() = default;
  };
  virtual ~FileLocker() = default;
  virtual std::unique_ptr<Held> Lock(const std::string& path) = 0;
  // The same lock without waiting: null while another process (or another open in this one) holds it.
  virtual std::unique_ptr<Held> TryLock(const std::string& path) = 0;
};

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::uint32_t Uniform(std::uint32_t upperExclusive) = 0;  // secure, uniform in [0, upper)
};

class UiPump {
 public:
  virtual ~UiPump() = default;
  virtual void Pump() = 0;  // let the window repaint; user input stays held back
};

// The services a context is given; each front end wires its own.
struct Services {
  Launcher* launcher = nullptr;
  Sleeper* sleeper = nullptr;
  Clock* clock = nullptr;
  Prompter* prompter = nullptr;
  Shell* shell = nullptr;
  MessageSink* panel = nullptr;
  DebugConsole* console = nullptr;
  PortProber* prober = nullptr;
  DataProtector* protector = nullptr;
  FileLocker* locker = nullptr;  // null: no other process shares the runtime (unit tests)
  RandomSource* random = nullptr;
  UiPump* pump = nullptr;                 // may stay null (tests, terminal)
  PortOwnerFinder* portOwners = nullptr;  // may stay null: a failed start then names no holder
};

}  // namespace runner
