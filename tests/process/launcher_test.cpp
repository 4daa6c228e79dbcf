// The POSIX launcher and system backends with real child processes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/launch/command_runner.h"
#include "core/util/error.h"
#include "fakes.h"
#include "platform/posix/posix_platform.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

// A temporary folder removed at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp rewrites this array and returns a pointer to it, so path_ has to copy the name
    // before the constructor ends.
    char name[] = "/tmp/runner_proc_XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TempFolder() {
    // The error_code overload reports a failed removal without throwing, which matters in a
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string WriteScript(const std::string& name, const std::string& body,
                          fs::perms perms = fs::perms::owner_all) const {
    const std::string file = path_ + "/" + name;
    // The unnamed stream is flushed and closed at the end of this statement, so the script is
    // complete before its permissions are set and it is run.
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(file, perms);
    return file;
  }

 private:
  std::string path_;
};

LaunchResult RunChild(const std::string& commandLine, const std::string& input = {},
                      const std::string& dir = "/") {
  PosixLauncher launcher;
  LaunchRequest request;
  request.commandLine = commandLine;
  request.workingDirectory = dir;
  request.input = input;
  return launcher.Run(request);
}

// Returns the message of the start failure. A program that does start yields "(started)", which
// holds none of the texts the callers search for, so their checks fail then.
std::string StartError(PosixLauncher& launcher, const std::string& commandLine,
                       const std::string& dir = "/") {
  LaunchRequest request;
  request.commandLine = commandLine;
  request.workingDirectory = dir;
  try {
    launcher.Run(request);
  } catch (const RunnerError& e) {
    return e.what();
  }
  return "(started)";
}

// The child writes 64 MiB (67108864 bytes) to stderr between two short prints. A launcher that
// read stdout to its end first would leave the child blocked on a full stderr pipe, and "more"
// would never come.
TEST(PosixLauncherTest, DrainsBothPipesSoALargeErrorOutputNeverBlocks) {
  const LaunchResult r = RunChild("/bin/sh -c \"printf out; head -c 67108864 /dev/zero >&2; printf more\"");
  EXPECT_EQ(r.out, "outmore");
  EXPECT_EQ(r.err.size(), 64u << 20);
  EXPECT_EQ(r.err.View().find_first_not_of('\0'), std::string::npos);
  EXPECT_EQ(r.exitCode, 0);
}

// With no input given, read must meet end of file at once and take the else branch; a stdin left
// open would keep the child waiting.
TEST(PosixLauncherTest, AChildReadingInputSeesItsEndAtOnce) {
  const LaunchResult r = RunChild("/bin/sh -c \"if read x; then echo got; else echo end; fi\"");
  EXPECT_EQ(r.out, "end\n");
}

TEST(PosixLauncherTest, TheInputReachesTheChildEvenWhenLargerThanAPipe) {
  EXPECT_EQ(RunChild("cat", "secret\nline2\n").out, "secret\nline2\n");
  // At least 3 MiB, far more than a pipe holds. Writing it all before reading would deadlock: cat
  // stops reading once its own output pipe is full.
  std::string big;
  for (int i = 0; big.size() < (3u << 20); ++i) big += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(RunChild("cat", big).out, big);  // cat writes back while it is still fed
}

// The child closes its stdin while up to 1 MiB is still to be written. The write then fails with a
// broken pipe, whose SIGPIPE would by default end this test process.
TEST(PosixLauncherTest, AChildThatIgnoresItsInputDoesNotEndTheCaller) {
  const LaunchResult r =
      RunChild("/bin/sh -c \"exec 0<&-; sleep 0.1; echo done\"", std::string(1 << 20, 'x'));
  EXPECT_EQ(r.out, "done\n");
}

TEST(PosixLauncherTest, ReportsExitCodesAndSignals) {
  EXPECT_EQ(RunChild("/bin/sh -c \"exit 3\"").exitCode, 3);
  // SIGTERM is signal 15, so the result is 143, the way a shell reports a death by signal.
  EXPECT_EQ(RunChild("/bin/sh -c \"kill -TERM $$\"").exitCode, 128 + 15);
  EXPECT_EQ(RunChild("true").exitCode, 0);
}

// Under the C++ escapes the Windows rules apply: three backslashes and a quote give one backslash
// and a literal quote, the two before the closing quote of "tail" give one, those in c:\x\y stay
// as they are, and "" is an empty argument. The word sh becomes $0 and so isn't printed.
TEST(PosixLauncherTest, WindowsQuotedArgumentsArriveWhole) {
  const LaunchResult r = RunChild(
      "/bin/sh -c \"printf '[%s]' \\\"$@\\\"\" sh \"a b\" \"say \\\"hi\\\"\" back\\\\\\\"slash c:\\x\\y "
      "\"tail\\\\\" \"\"");
  EXPECT_EQ(r.out, "[a b][say \"hi\"][back\\\"slash][c:\\x\\y][tail\\][]");
}

TEST(PosixLauncherTest, AProgramThatCannotStartIsNamedWithTheSystemError) {
  TempFolder tmp;
  // Without the execute bit the file exists but can't be run, which gives error 13 instead of 2.
  tmp.WriteScript("plain.sh", "echo no", fs::perms::owner_read | fs::perms::owner_write);
  PosixLauncher launcher;
  std::string e = StartError(launcher, "no_such_program_4711 --flag");
  EXPECT_NE(e.find("\"no_such_program_4711 --flag\""), std::string::npos) << e;
  EXPECT_NE(e.find("No such file or directory (2)"), std::string::npos) << e;
  e = StartError(launcher, tmp.Path() + "/missing arg");
  EXPECT_NE(e.find(tmp.Path() + "/missing arg"), std::string::npos) << e;
  EXPECT_NE(e.find("(2)"), std::string::npos) << e;
  e = StartError(launcher, tmp.Path() + "/plain.sh");
  EXPECT_NE(e.find("Permission denied (13)"), std::string::npos) << e;
  // A command line of blanks names no program, so the message must quote the blanks themselves.
  e = StartError(launcher, "   ");
  EXPECT_NE(e.find("\"   \""), std::string::npos) << e;
  // The program exists here and the folder doesn't, so the error has to name the folder.
  e = StartError(launcher, "true", tmp.Path() + "/no_such_folder");
  EXPECT_NE(e.find(tmp.Path() + "/no_such_folder"), std::string::npos) << e;
}

TEST(PosixLauncherTest, SearchesItsOwnFoldersBeforePath) {
  TempFolder bin;
  TempFolder other;
  bin.WriteScript("sc", "echo \"stand-in $*\"");
  bin.WriteScript("echo", "echo wrong", fs::perms::owner_read);  // not executable: passed over
  other.WriteScript("sc", "echo other");
  // Both folders hold an sc and the first one listed must win. The trailing slash on the second
  // checks that this spelling is accepted too.
  PosixLauncher launcher({bin.Path(), other.Path() + "/"});
  LaunchRequest request;
  request.commandLine = "sc query vavireri";
  EXPECT_EQ(launcher.Run(request).out, "stand-in query vavireri\n");
  request.commandLine = "echo from PATH";
  EXPECT_EQ(launcher.Run(request).out, "from PATH\n");
}

TEST(PosixLauncherTest, RunsInTheWorkingDirectoryWhereRelativePathsResolve) {
  TempFolder tmp;
  tmp.WriteScript("tool.sh", "pwd");
  // Resolves links in the temporary path, so the comparison also holds where /tmp is itself a
  // link.
  const std::string real = fs::canonical(tmp.Path()).string();
  EXPECT_EQ(RunChild("/bin/sh -c pwd", "", tmp.Path() + "/").out, real + "\n");
  // "./tool.sh" exists only in the working folder, so it must be looked up from there and not from
  // the folder of this process.
  EXPECT_EQ(RunChild("./tool.sh", "", tmp.Path() + "/").out, real + "\n");
}

// The descriptors of this process that any child inherits (not close-on-exec), beyond 0, 1 and 2.
std::string InheritableDescriptors() {
  std::vector<int> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename());
    const int flags = ::fcntl(fd, F_GETFD);
    // A negative result means the descriptor was closed since it was listed; such entries are
    // skipped.
    if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) fds.push_back(fd);
  }
  std::sort(fds.begin(), fds.end());
  std::string text;  // in the child's order: numeric
  for (int fd : fds) text += std::to_string(fd) + " ";
  return text;
}

// Were the launcher's pipes inheritable, the child would hold its own pipes' other ends.
TEST(PosixLauncherTest, AChildInheritsNoPipeEndsOfTheLauncher) {
  // The listing opens the folder for a moment; that descriptor is gone when the loop looks again.
  const LaunchResult r = RunChild(
      "/bin/sh -c \"cd /proc/$$/fd && for fd in $(ls | sort -n); do [ $fd -gt 2 ] && [ -e $fd ] && printf "
      "'%s ' $fd; done; true\"");
  // Compared with this process's own list instead of an empty one, because whoever started the
  // tests may have passed on further descriptors. Each number ends in a blank on both sides.
  EXPECT_EQ(r.out, InheritableDescriptors());
  EXPECT_EQ(r.err, "");
}

TEST(PosixLauncherTest, CallsIdleWhileTheChildRunsWithOrWithoutItsOutput) {
  PosixLauncher launcher;
  int idles = 0;
  LaunchRequest request;
  request.idle = [&idles] { ++idles; };
  request.commandLine = "sleep 0.3";
  launcher.Run(request);
  EXPECT_GE(idles, 1);
  idles = 0;
  // The child closes both outputs at once, so the pipes end long before it exits. The launcher
  // must go on calling idle until the exit and still fetch code 5.
  request.commandLine = "/bin/sh -c \"exec >&- 2>&-; sleep 0.3; exit 5\"";
  EXPECT_EQ(launcher.Run(request).exitCode, 5);
  EXPECT_GE(idles, 1);
}

// The command runner on a real child: the joined lines and the working directory of the runtime.
TEST(ExecuteCommandsProcessTest, JoinsStdoutAndStderrOfARealChild) {
  testing::TestRuntime rt;
  PosixLauncher launcher;
  // Puts the real launcher into the test context, so the commands below run as true child
  // processes.
  rt.ctx.sv.launcher = &launcher;
  rt.ctx.OsEnvironment.Location = rt.Location();
  CommandResult r =
      ExecuteCommands(rt.ctx, "/bin/sh -c \"printf a; printf 'b\\n' >&2; exit 4\"", Wait::No, Window::Hidden);
  // The "a" on stdout has no newline, so the "b" from stderr continues the same line and one entry
  // results, not two.
  EXPECT_EQ(r.lines, std::vector<std::string>{"ab"});
  EXPECT_EQ(r.exitCode, 4);
  r = ExecuteCommands(rt.ctx, "/bin/sh -c pwd", Wait::No, Window::Hidden);
  EXPECT_EQ(r.lines, std::vector<std::string>{fs::canonical(rt.root).string()});
  // The arithmetic is expanded by a shell, so "42" shows that the text went through one.
  EXPECT_EQ(RunShellCommand(rt.ctx, "echo $((6*7))"), std::vector<std::string>{"42"});
}

// A listener the test opens on the loopback address, on a port the system picks.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and bind lets the system choose a free one; getsockname then reads
    // back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { Close(); }
  // Kept apart from the constructor so that a test can hold a port on which nothing listens.
  void Listen() { ::listen(fd_, 4); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as closed, so the destructor can't close a number that has since been
    // given to another file.
    fd_ = -1;
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(PosixPortProberTest, AcceptedByAListenerRefusedWithoutOne) {
  PosixPortProber prober;
  Listener open;
  open.Listen();
  EXPECT_EQ(prober.Connect(open.Port()), ProbeResult::Accepted);
  // Staying bound keeps the port reserved, so no other program can start listening there during
  // the probe.
  Listener closed;  // bound, never listening: nothing accepts there
  EXPECT_EQ(prober.Connect(closed.Port()), ProbeResult::Refused);
}

TEST(PosixSleeperTest, SleepsTheWholeTimeAndCallsIdleBetweenSlices) {
  PosixSleeper sleeper;
  int idles = 0;
  const auto start = std::chrono::steady_clock::now();
  sleeper.Sleep(120, [&idles] { ++idles; });
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
  // Two calls within 120 ms show that the wait is cut into slices instead of being one long sleep.
  EXPECT_GE(idles, 2);
  sleeper.Sleep(10, {});  // no idle hook is fine
}

// Replaces the process's standard output for the length of a test.
class StdoutSwap {
 public:
  // The member initializer saves the old output before the body replaces it; the destructor needs
  // that copy to put it back.
  explicit StdoutSwap(int fd) : saved_(::dup(STDOUT_FILENO)) { ::dup2(fd, STDOUT_FILENO); }
  ~StdoutSwap() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(StdoutConsoleTest, WritesTheBytesToStandardOutput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    // The swap ends with this block, so the test framework's own output goes to the real stdout
    // again. The text is short enough to wait in the pipe until it is read below.
    StdoutSwap swap(fds[1]);
    StdoutConsole().Write("=== Debug Console [Mode: 1] ===\r\n\r\nx: y");
  }
  ::close(fds[1]);
  char buffer[128];
  const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  // A failed read returns -1, which as a length would become a huge number, so it counts as empty.
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "=== Debug Console [Mode: 1] ===\r\n\r\nx: y");
}

// Written from a signal handler, hence the type that may be accessed there.
volatile sig_atomic_t sigpipesSeen = 0;

// A console whose reader is gone must not raise SIGPIPE: by default that signal ends the panel.
TEST(StdoutConsoleTest, AClosedConsoleIsGivenUpOnQuietly) {
  struct sigaction counting {};
  // Counts the signal instead of dying from it, so a SIGPIPE shows up as a failed expectation and
  // the other tests still run.
  counting.sa_handler = [](int) { sigpipesSeen = sigpipesSeen + 1; };
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &counting, &previous), 0);
  sigpipesSeen = 0;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  {
    // The read end is already closed, so this write meets a pipe without a reader.
    StdoutSwap swap(fds[1]);
    StdoutConsole().Write("nobody reads this");
  }
  ::close(fds[1]);
  sigset_t pending;
  sigpending(&pending);
  // Taken while the counting handler is still installed. It covers a write that merely blocks the
  // signal: the count would stay 0 although one is waiting.
  const bool stillPending = sigismember(&pending, SIGPIPE) == 1;
  ::sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(sigpipesSeen, 0);
  EXPECT_FALSE(stillPending) << "a SIGPIPE left pending strikes when the mask is lifted";
}

// The address reaches xdg-open as one argument, whatever it holds: a stand-in records what it got.
TEST(XdgShellTest, HandsTheAddressToXdgOpenAsOneArgument) {
  TempFolder bin;
  const std::string record = bin.Path() + "/got.txt";
  // The record is written under another name and then renamed, so the loop that waits for it can't
  // read a half-written file.
  bin.WriteScript("xdg-open",
                  "printf '%s|%s' \"$#\" \"$1\" > " + record + ".tmp && mv " + record + ".tmp " + record);
  // Holds blanks, quotes, "&", ";" and a command substitution. If a shell expanded it, the touch
  // would create the file checked for at the end.
  const std::string url = "http://127.0.0.1:8080/?a=1&b=$(touch /tmp/runner_pwned) ; 'x'";
  // Copied into a string, because the pointer from getenv may no longer be valid after the setenv
  // below.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (bin.Path() + ":" + path).c_str(), 1);
  XdgShell().OpenUrl(url);
  ::setenv("PATH", path.c_str(), 1);
  // xdg-open runs in the background; it has at most a few seconds to leave its record.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) ::usleep(10000);
  std::ifstream in(record);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The leading 1 is the number of arguments received; an address split at its blanks would give a
  // higher one.
  EXPECT_EQ(got, "1|" + url);
  EXPECT_FALSE(fs::exists("/tmp/runner_pwned"));
}

}  // namespace
}  // namespace runner
