/*
 * Wraps system calls so that callers get an error they can report and a descriptor with one clear
 * owner. A failed write leaves its reason in errno, a failed program search in an out parameter,
 * and a failed pipe in an exception. Descriptors are handed on by move, which empties the source,
 * so two owners never close the same one.
 */
#include "platform/posix/posix_util.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/util/error.h"

namespace runner::posix {

std::string SystemErrorText(int err) {
  return std::string(std::strerror(err)) + " (" + std::to_string(err) + ")";
}

ssize_t WriteNoSigpipe(int fd, const void* data, std::size_t size) {
  // Blocking the signal for this thread only leaves the rest of the process as it was; a SIGPIPE this
  // write raised stays pending and is taken back before the old mask returns.
  sigset_t pipeOnly;
  sigset_t old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  ssize_t n = ::write(fd, data, size);
  // Saved at once because sigtimedwait below can overwrite errno, and the caller decides by it
  // whether to retry.
  const int err = errno;
  // If the caller already had SIGPIPE blocked, a pending one may be its own, so it is left alone.
  // The zero timeout keeps the wait from hanging when nothing is pending, as when SIGPIPE is
  // ignored.
  if (n < 0 && err == EPIPE && !sigismember(&old, SIGPIPE)) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return n;
}

namespace {

std::vector<std::string> PathDirectories() {
  const char* path = std::getenv("PATH");
  std::string value;
  if (path != nullptr) {
    value = path;
  } else {
    // confstr counts the terminating null, which the second resize drops again.
    std::size_t n = confstr(_CS_PATH, nullptr, 0);
    value.resize(n);
    if (n > 0) {
      confstr(_CS_PATH, value.data(), n);
      value.resize(n - 1);
    }
  }
  std::vector<std::string> dirs;
  std::size_t start = 0;
  // "/bin::/usr/bin" yields "/bin" at 0, skips the empty entry at 5, takes "/usr/bin" at 6 and
  // ends with start 15 past size 14.
  while (start <= value.size()) {
    std::size_t colon = value.find(':', start);
    if (colon == std::string::npos) colon = value.size();
    if (colon > start) dirs.push_back(value.substr(start, colon - start));
    start = colon + 1;
  }
  return dirs;
}

}  // namespace

std::string FindProgram(const std::string& name, const std::vector<std::string>& searchFirst, int& err) {
  err = ENOENT;
  if (name.empty()) return {};
  std::vector<std::string> dirs = searchFirst;
  for (std::string& dir : PathDirectories()) dirs.push_back(std::move(dir));
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // Remembered while the search goes on: a later directory can still supply an executable file,
    // and a later miss does not turn this back into ENOENT.
    err = EACCES;
  }
  return {};
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

int UniqueFd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    const int err = errno;
    throw RunnerError("Can not create a pipe: " + SystemErrorText(err));
  }
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace runner::posix
