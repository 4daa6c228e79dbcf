#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "core/util/error.h"
#include "core/util/text.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_util.h"
#include "sys/posix/pidfd.h"

extern char** environ;

namespace runner {
namespace {

using posix::MakePipe;
using posix::Pipe;
using posix::SystemErrorText;
using posix::UniqueFd;

constexpr std::size_t kReadPiece = 2048;
// Reads per wake-up before the other pipe and the idle hook get their turn again.
constexpr int kReadsPerTurn = 32;
constexpr int kIdleMs = kIdleWakeMs;

[[noreturn]] void ThrowCannotStart(const LaunchRequest& request, int err) {
  std::string where = request.workingDirectory.empty() ? "" : " in \"" + request.workingDirectory + "\"";
  throw RunnerError("Can not run the command line \"" + request.commandLine + "\"" + where + ": " +
                    SystemErrorText(err));
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Waits for the child on every way out of Run, so an exception never leaves a zombie behind.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard() {
    if (pid_ > 0) Reap();
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;

  // A child may close its output and still run a while: the window keeps repainting meanwhile. A
  // process descriptor wakes the wait the moment the child ends; without one the wait just blocks.
  int Wait(const std::function<void()>& idle) {
    if (idle) {
      UniqueFd process(posix::OpenPidFd(pid_));
      while (process.Valid() && posix::WaitForExit(process.Get(), kIdleMs) == posix::ExitWait::Running)
        idle();
    }
    return Reap();
  }

 private:
  // The exit code, or 128 + the signal that ended the child (the shells' convention).
  int Reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }

  pid_t pid_;
};

pid_t Spawn(const LaunchRequest& request, const std::string& program, const std::vector<std::string>& args,
            const Pipe& in, const Pipe& out, const Pipe& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto 0, 1 and 2 clears close-on-exec there; every other pipe end stays closed in the child.
  posix_spawn_file_actions_adddup2(&actions, in.read.Get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write.Get(), 2);
  if (!request.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory.c_str());
  }
  // The child starts with no blocked signals and SIGPIPE at its default, whatever the panel's thread
  // has, so tools behave as they do from a terminal.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t pipeOnly;
  sigemptyset(&none);
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipeOnly);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) ThrowCannotStart(request, rc);
  return pid;
}

// The bytes of one output stream, read straight into one private anonymous mapping that stays their
// home: when it is full the kernel enlarges it, in place or elsewhere by moving its page tables
// (mremap), so nothing read is ever copied or held twice, and only the pages written become resident.
// Take hands the mapping over as the result's bytes.
class OutputRegion {
 public:
  OutputRegion() = default;
  ~OutputRegion() {
    if (data_ != nullptr) Unmap(data_, capacity_);
  }
  OutputRegion(const OutputRegion&) = delete;
  OutputRegion& operator=(const OutputRegion&) = delete;

  // Room for the next read; throws when the system has no memory left.
  char* Room(std::size_t& room) {
    if (size_ == capacity_) Grow();
    room = capacity_ - size_;
    return data_ + size_;
  }
  void Commit(std::size_t n) { size_ += n; }

  OwnedBytes Take() {
    if (data_ == nullptr) return {};
    return OwnedBytes(std::exchange(data_, nullptr), std::exchange(size_, 0), std::exchange(capacity_, 0),
                      &Unmap);
  }

 private:
  static constexpr std::size_t kFirstCapacity = 64u << 10;

  static void Unmap(char* data, std::size_t capacity) { ::munmap(data, capacity); }

  void Grow() {
    void* grown = data_ == nullptr ? ::mmap(nullptr, kFirstCapacity, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : ::mremap(data_, capacity_, capacity_ * 2, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    capacity_ = data_ == nullptr ? kFirstCapacity : capacity_ * 2;
    data_ = static_cast<char*>(grown);
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// One output pipe being drained into its buffer.
struct Drain {
  UniqueFd fd;
  OutputRegion buffer;
};

// Reads what is there now, up to kReadsPerTurn pieces. False once the pipe has ended: a read that gives
// no data or fails (the child and everything that inherited the pipe have closed it).
bool ReadAvailable(Drain& drain) {
  for (int i = 0; i < kReadsPerTurn; ++i) {
    std::size_t room = 0;
    char* into = drain.buffer.Room(room);
    const ssize_t n = ::read(drain.fd.Get(), into, room < kReadPiece ? room : kReadPiece);
    if (n > 0) {
      drain.buffer.Commit(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
  return true;
}

// Writes what the pipe takes now; false once the input is all written or the child has closed it.
bool WriteAvailable(int fd, const std::string& input, std::size_t& written) {
  while (written < input.size()) {
    const ssize_t n = posix::WriteNoSigpipe(fd, input.data() + written, input.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // EPIPE: the child does not read its input; that is its business
  }
  return false;
}

}  // namespace

PosixLauncher::PosixLauncher(std::vector<std::string> searchFirst) : searchFirst_(std::move(searchFirst)) {}

LaunchResult PosixLauncher::Run(const LaunchRequest& request) {
  const std::vector<std::string> args = SplitWindowsCommandLine(request.commandLine);
  if (args.empty()) ThrowCannotStart(request, ENOENT);
  std::string program = args.front();
  if (program.find('/') == std::string::npos) {
    int err = 0;
    program = posix::FindProgram(args.front(), searchFirst_, err);
    if (program.empty()) ThrowCannotStart(request, err);
  }
  // A relative path with a "/" is resolved in the working directory, where the child is started.

  // request.hidden has no meaning here: a console program started from a desktop program opens no
  // window on POSIX, and a windowed one shows its window either way.
  Pipe in = MakePipe();
  Pipe out = MakePipe();
  Pipe err = MakePipe();
  ChildGuard child(Spawn(request, program, args, in, out, err));
  in.read.Reset();
  out.write.Reset();
  err.write.Reset();

  LaunchResult result;
  UniqueFd input = std::move(in.write);
  std::size_t written = 0;
  if (request.input.empty()) {
    input.Reset();  // the child sees the end of its input at once
  } else {
    SetNonBlocking(input.Get());
  }
  Drain drains[2] = {{std::move(out.read), {}}, {std::move(err.read), {}}};
  for (Drain& drain : drains) SetNonBlocking(drain.fd.Get());

  // Both pipes are drained together so that a child writing much to one of them never blocks while
  // the other is waited on; the input is fed in the same loop for the same reason.
  auto lastIdle = std::chrono::steady_clock::now();
  for (;;) {
    pollfd fds[3];
    Drain* owners[3] = {nullptr, nullptr, nullptr};
    nfds_t count = 0;
    for (Drain& drain : drains) {
      if (!drain.fd.Valid()) continue;
      owners[count] = &drain;
      fds[count++] = pollfd{drain.fd.Get(), POLLIN, 0};
    }
    if (input.Valid()) fds[count++] = pollfd{input.Get(), POLLOUT, 0};
    if (count == 0) break;

    const int ready = ::poll(fds, count, request.idle ? kIdleMs : -1);
    if (ready < 0 && errno != EINTR) {
      const int error = errno;
      throw RunnerError("Can not read the output of \"" + request.commandLine +
                        "\": " + SystemErrorText(error));
    }
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (owners[i] != nullptr) {
        if (!ReadAvailable(*owners[i])) owners[i]->fd.Reset();
      } else if (!WriteAvailable(input.Get(), request.input, written)) {
        input.Reset();
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (request.idle && (ready == 0 || now - lastIdle >= std::chrono::milliseconds(kIdleMs))) {
      request.idle();
      lastIdle = std::chrono::steady_clock::now();
    }
  }
  result.exitCode = child.Wait(request.idle);
  result.out = drains[0].buffer.Take();
  result.err = drains[1].buffer.Take();
  return result;
}

}  // namespace runner
