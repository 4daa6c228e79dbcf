#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "core/util/error.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_util.h"
#include "platform/sliced_sleep.h"
#include "sys/posix/file_lock.h"

extern char** environ;

namespace runner {

void PosixSleeper::Sleep(int ms, const std::function<void()>& idle) { SleepInSlices(ms, idle); }

std::int64_t PosixSleeper::SteadyMs() { return SteadyNowMs(); }

std::tm PosixClock::LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void StdoutConsole::Write(const std::string& bytes) {
  // Whatever went through stdio before must come out first. A console that cannot be written
  // (closed terminal, broken pipe) is given up on quietly: the log is a help, never a reason to stop.
  std::fflush(stdout);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = posix::WriteNoSigpipe(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

ProbeResult PosixPortProber::Connect(int port) {
  posix::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock.Valid()) return ProbeResult::SocketError;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc;
  do {
    rc = ::connect(sock.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? ProbeResult::Accepted : ProbeResult::Refused;
}

bool PosixPortProber::Answers(int port, AnswerSign sign, int timeoutMs, const std::function<void()>& idle) {
  const bool greeting = sign == AnswerSign::Greeting;
  posix::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!sock.Valid()) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(sock.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!connected && errno != EINPROGRESS && errno != EINTR) return false;  // refused at once
  if (connected && !greeting) return true;
  const std::int64_t deadline = SteadyNowMs() + std::max(timeoutMs, 0);
  for (;;) {
    // Looked at once more when the time is over: what has come by then counts.
    const std::int64_t left = std::max<std::int64_t>(deadline - SteadyNowMs(), 0);
    pollfd ready{sock.Get(), static_cast<short>(connected ? POLLIN : POLLOUT), 0};
    const int n = ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left, kIdleWakeMs)));
    if (n < 0 && errno != EINTR) return false;
    if (n > 0 && !connected) {
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(sock.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
      if (!greeting) return true;
      connected = true;
      continue;
    }
    if (n > 0) {
      char byte = 0;
      const ssize_t got = ::recv(sock.Get(), &byte, 1, 0);
      if (got > 0) return true;
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;  // closed
    }
    if (left == 0) return false;
    if (idle) idle();
  }
}

int PosixPortProber::LowestBindablePort() {
  if (::geteuid() == 0) return 1;
  int first = 1024;
  if (std::FILE* file = std::fopen("/proc/sys/net/ipv4/ip_unprivileged_port_start", "re")) {
    if (std::fscanf(file, "%d", &first) != 1) first = 1024;
    std::fclose(file);
  }
  return first < 1 ? 1 : first;
}

namespace {

// A short-lived shell runs the opener (the script's "$@" once it has set it) in the background of its
// own session, its output discarded (it could print an address, account and password included), and
// waits a moment: an opener that finds no handler ends at once with an error, while one that found a
// program may stay with it for as long as that runs. Whatever outlives the shell is nothing of ours
// and leaves no zombie; what is opened travels as an argument, never as shell text.
bool RunOpener(const std::string& prelude, std::vector<std::string> args) {
  const std::string script = prelude +
                             "\"$@\" </dev/null >/dev/null 2>&1 & p=$!\n"
                             "i=0\n"
                             "while [ $i -lt 15 ]; do\n"
                             "  kill -0 $p 2>/dev/null || { wait $p; exit $?; }\n"
                             "  sleep 0.1; i=$((i+1))\n"
                             "done\n"
                             "exit 0\n";
  args.insert(args.begin(), {"/bin/sh", "-c", script, "opener"});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool XdgShell::OpenUrl(const std::string& url) {
  int err = 0;
  const std::string xdgOpen = posix::FindProgram("xdg-open", {}, err);
  if (xdgOpen.empty()) return false;  // no desktop to open it on
  return RunOpener("", {xdgOpen, url});
}

bool XdgShell::EditFile(const std::string& path) {
  int err = 0;
  const std::string xdgOpen = posix::FindProgram("xdg-open", {}, err);
  if (xdgOpen.empty()) return false;  // no desktop to open it on
  // The file's own type may be anything (".ini" is taken for Wine's, ".conf" for none): the editor
  // the desktop chose for plain text is asked for by name.
  const char* prelude =
      "f=$2\n"
      "id=$(xdg-mime query default text/plain 2>/dev/null)\n"
      "case $id in *.desktop) ;; *) id= ;; esac\n"
      "if [ -n \"$id\" ] && command -v gtk-launch >/dev/null 2>&1; then set -- gtk-launch \"$id\" \"$f\"; "
      "fi\n";
  return RunOpener(prelude, {xdgOpen, path});
}

// Without a desktop there is no clipboard to put the text in; the GUI's own Shell does the copying,
// and keeping a password here for nobody would only leave it lying around in memory.
void XdgShell::CopyText(const std::string&) {}

namespace {

class HeldFlock : public FileLocker::Held {
 public:
  explicit HeldFlock(posix::FileLock lock) : lock_(std::move(lock)) {}

 private:
  posix::FileLock lock_;
};

}  // namespace

namespace {

using Waiting = posix::FileLock::Waiting;

std::unique_ptr<FileLocker::Held> TakeFlock(const std::string& path, Waiting waiting) {
  posix::FileLock lock = posix::FileLock::Take(path, waiting, posix::FileLock::WhereDenied::ReadOnly);
  if (waiting == Waiting::FailAtOnce && lock.failure() == posix::FileLock::Failure::Lock &&
      lock.error() == EWOULDBLOCK)
    return nullptr;
  if (lock.failure() == posix::FileLock::Failure::Open) {
    throw RunnerError("Cannot open the lock file \"" + path + "\": " + posix::SystemErrorText(lock.error()));
  }
  if (!lock.Held()) {
    throw RunnerError("Cannot lock \"" + path + "\": " + posix::SystemErrorText(lock.error()));
  }
  return std::make_unique<HeldFlock>(std::move(lock));
}

}  // namespace

std::unique_ptr<FileLocker::Held> PosixFileLocker::Lock(const std::string& path) {
  return TakeFlock(path, Waiting::Block);
}

std::unique_ptr<FileLocker::Held> PosixFileLocker::TryLock(const std::string& path) {
  return TakeFlock(path, Waiting::FailAtOnce);
}

PosixMachine::PosixMachine(const std::string& runtimeFolder, std::string keyDir)
    : launcher({runtimeFolder + "/runner/bin"}), protector(std::move(keyDir)) {}

void PosixMachine::Wire(Services& sv) {
  sv.launcher = &launcher;
  sv.sleeper = &sleeper;
  sv.clock = &clock;
  sv.prober = &prober;
  sv.protector = &protector;
  sv.random = &random;
  sv.portOwners = &portOwners;
  sv.locker = &locker;
}

}  // namespace runner
