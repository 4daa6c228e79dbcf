#pragma once
// Fakes of the platform interfaces and a context in a temporary runtime folder, for the unit tests.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/context.h"
#include "sys/sc_answers.h"

namespace runner::testing {

// Answers each command line with scripted results. A script is looked up by exact command line first,
// then by the longest registered prefix; each entry holds a queue of answers (the last one repeats).
// Unscripted commands answer with no output and exit code 0, unless failUnscripted is set, in which
// case they throw like a program that cannot be started; an unscripted Apache password tool
// ("htpasswd [-v] -i FILE ACCOUNT") adds or verifies the account in FILE like the real one.
class FakeLauncher : public Launcher {
 public:
  void Script(const std::string& commandLineOrPrefix, std::vector<LaunchResult> answers);
  void ScriptOut(const std::string& commandLineOrPrefix, const std::string& out, int exitCode = 0);
  void ScriptMissing(const std::string& commandLineOrPrefix);  // "cannot be started"
  LaunchResult Run(const LaunchRequest& request) override;

  std::vector<LaunchRequest> requests;  // every call, in order
  std::vector<std::string> CommandLines() const;
  bool failUnscripted = false;
  // Called with each command line before it is answered, as what the command does besides its output
  // (TestRuntime's default lets its servers follow "net start" and "net stop").
  std::function<void(const std::string& commandLine)> onRun;
  // Called with each command line and the answer it gets (TestRuntime's default lets a server answer
  // while "sc query" says its service runs).
  std::function<void(const std::string& commandLine, const LaunchResult& answer)> onAnswer;

 private:
  struct Entry {
    std::deque<LaunchResult> answers;
    bool missing = false;
  };
  std::map<std::string, Entry> scripts_;
  std::mutex mutex_;  // commands that run at the same time call Run from several threads
};

// The service tool's answers as Windows' own sc gives them: "sc query NAME" of a service in a state,
// "sc qc NAME" of one registered with binaryPath, and the failures for a service that is not
// installed (1060) and one this user may not see (5).
LaunchResult ScQuery(const std::string& name, ScState state);
LaunchResult ScQc(const std::string& name, const std::string& binaryPath);
LaunchResult ScMissing();
LaunchResult ScDenied();

// Time passes only in its pauses: the steady clock is the sum of the pauses so far.
class RecordingSleeper : public Sleeper {
 public:
  void Sleep(int ms, const std::function<void()>& idle) override {
    pauses.push_back(ms);
    nowMs += ms;
  }
  std::int64_t SteadyMs() override { return nowMs; }
  std::vector<int> pauses;
  std::int64_t nowMs = 0;
};

class FixedClock : public Clock {
 public:
  std::tm now{};  // set by the test; default 2026-12-15 10:30:00
  FixedClock();
  std::tm LocalNow() override { return now; }
};

// Answers questions from queues; an unexpected question fails the test.
class ScriptedPrompter : public Prompter {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initial, Typing typing) override;

  std::vector<std::string> messages;   // message boxes shown
  std::vector<std::string> questions;  // Yes/No questions asked
  struct Asked {
    std::string caption, prompt, initial;
    bool masked;
  };
  std::vector<Asked> inputs;  // input boxes shown
  std::deque<bool> yesNoAnswers;
  // Copy offers shown, answered from copyAnswers and by not copying once it is empty.
  bool OfferCopy(const std::string& text, const std::string& copyCaption) override {
    copyOffers.push_back(text + " [" + copyCaption + "]");
    if (copyAnswers.empty()) return false;
    const bool copy = copyAnswers.front();
    copyAnswers.pop_front();
    return copy;
  }
  std::vector<std::string> copyOffers;
  std::deque<bool> copyAnswers;
  std::deque<std::optional<std::string>> textAnswers;
};

class RecordingShell : public Shell {
 public:
  bool OpenUrl(const std::string& url) override {
    urls.push_back(url);
    return opens;
  }
  void CopyText(const std::string& text) override { clipboard = text; }
  bool EditFile(const std::string& path) override {
    edited.push_back(path);
    return opens;
  }
  bool opens = true;  // false: as a desktop without a browser or editor
  std::vector<std::string> urls;
  std::vector<std::string> edited;  // files handed to the editor for text
  std::string clipboard;
};

class RecordingPanel : public MessageSink {
 public:
  void Append(const std::string& t) override { text += t; }
  void AppendFixedPitch(const std::string& t) override {
    fixedPitch += t;
    text += t;
  }
  std::string text;
  std::string fixedPitch;                  // what was asked to be shown in a fixed-pitch font (also in text)
  std::vector<std::string> Lines() const;  // text split at CR LF (the first line is usually empty)
};

class RecordingConsole : public DebugConsole {
 public:
  void Write(const std::string& bytes) override { text += bytes; }
  std::string text;
};

// Ports in busy answer Accepted; all others Refused. A server answers (and greets) at a port in busy
// or in serving, at once, unless its port is in silent (a service that runs while its server never
// answers).
class FakeProber : public PortProber {
 public:
  ProbeResult Connect(int port) override;
  int LowestBindablePort() override { return lowest; }
  bool Answers(int port, AnswerSign sign, int timeoutMs, const std::function<void()>& idle) override;
  int lowest = 1;  // 1024 plays an ordinary user on Linux
  std::vector<int> busy;
  std::vector<int> serving;  // ports of the servers of started services
  std::vector<int> silent;
  std::function<bool(int port)> servedElsewhere;  // a server answers there besides serving (may be empty)
  std::vector<int> probed;
  struct Asked {
    int port;
    AnswerSign sign;
    int timeoutMs;
  };
  std::vector<Asked> asked;  // every Answers call
};

// Reversible and recognisable: Protect gives "PROT:" + reversed text.
class FakeProtector : public DataProtector {
 public:
  std::string Protect(const std::string& plain) override;
  std::optional<std::string> Unprotect(const std::string& blob) override;
};

// Cycles through 0, 1, 2, ... modulo the bound.
class CountingRandom : public RandomSource {
 public:
  std::uint32_t Uniform(std::uint32_t upperExclusive) override { return next++ % upperExclusive; }
  std::uint32_t next = 0;
};

// The names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

// A TCP port on 127.0.0.1 that is free now, below the range the system hands out for outgoing
// connections (which could take it before a server binds it).
int FreeLoopbackPort();

// The system's own file lock (flock on POSIX, LockFileEx on Windows), for tests of what two processes
// of one runtime share.
std::unique_ptr<FileLocker> SystemFileLocker();

// The lowest port the system hands out for outgoing connections, and whether a socket can bind
// 127.0.0.1:port now (the system's own pieces behind FreeLoopbackPort).
int EphemeralRangeStart();
bool CanBindLoopback(int port);

// The system's secure random source (the platform backend's own).
RandomSource& SecureRandom();

// Whether the system's file names ignore letter case (Windows) or count it (POSIX).
bool FileNamesIgnoreCase();

// A process id that no process has now (one that ran and ended), and one of a process that runs
// until the tests end.
int EndedProcessId();
int OtherRunningProcessId();

// What tells one file from another on its volume (POSIX: the inode; Windows: the file index), so a test
// sees whether a file was replaced or left alone; 0 when there is no file at path.
std::uint64_t FileIdentity(const std::string& path);

// Whether files have POSIX permission modes (POSIX) or access lists instead (Windows).
bool HasPosixModes();

// Sets an environment variable of this process, or removes it for nullopt.
void SetEnvironmentValue(const char* name, const std::optional<std::string>& value);
// The variable that names the system's temporary folder (std::filesystem::temp_directory_path).
extern const char* const kTemporaryFolderVariable;

// Points this process's temporary folder at folder, or back at the system's choice for nullopt;
// returns the setting it replaced.
std::optional<std::string> SetTemporaryFolder(const std::optional<std::string>& folder);

// A context wired to the fakes above, with its executable in a fresh temporary runtime folder
// <tmp>/rt/ (runner/ created). Removed when destroyed. While it lives, the process's temporary folder
// is <tmp>/tmp/: the files the code makes there under names from the counting random source are the
// test's own, never those of a test running at the same time in another process.
class TestRuntime {
 public:
  TestRuntime();
  ~TestRuntime();
  TestRuntime(const TestRuntime&) = delete;
  TestRuntime& operator=(const TestRuntime&) = delete;

  std::filesystem::path root;  // the runtime folder (Location without the trailing "/")
  // "/" separators on both systems: the records are built with the POSIX style, which Windows reads too.
  std::string Location() const { return root.generic_string() + "/"; }
  std::string Path(const std::string& relative) const { return (root / relative).generic_string(); }
  void Write(const std::string& relative, const std::string& bytes) const;  // creates folders
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // What start-up needs on disk: an empty Simplified Chinese language file, one-line server templates
  // with their placeholders, every access template and the destination folders.
  void WriteMinimalRuntime() const;
  // config.ini and the folders of the given products (one id, or the bundle "all" when there are
  // several): each with a VERSION file (quarno's padded and followed by a build line, as shipped) and a
  // my.php holding the database port and a strong password, so a good start asks nothing.
  void WriteProducts(const std::vector<std::string>& ids, int debugMode = 0,
                     const std::string& extraKeys = "") const;
  // OsEnvironment as LoadConfig fills it and every server record's paths and service names as the
  // layout fills them (no config.ini: the defaults), without reading anything.
  void FillServerRecords();

  // The servers of the context's two services answer at their ports from their "net start" on, until
  // their "net stop"; a test that wants them silent clears launcher.onRun.
  FakeLauncher launcher;
  RecordingSleeper sleeper;
  FixedClock clock;
  ScriptedPrompter prompter;
  RecordingShell shell;
  RecordingPanel panel;
  RecordingConsole console;
  FakeProber prober;
  FakeProtector protector;
  CountingRandom random;
  Context ctx;

 private:
  std::optional<std::string> savedTemporaryFolder_;
  std::set<std::string> runningServices_;  // as the last "sc query" of each showed it
};

}  // namespace runner::testing
