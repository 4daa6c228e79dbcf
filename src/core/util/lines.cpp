#include "core/util/lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/error.h"

namespace runner {
namespace {

std::string SystemError(int err) {
  return std::string(std::strerror(err)) + " (" + std::to_string(err) + ")";
}

// Closes a descriptor on every path out of a function.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int Get() const { return fd_; }
  // Closes now and reports the error of close(2), which may be the first sign of a failed write.
  int Close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A new file next to path (so the final rename stays on one file system), created with mode 0666 so
// the umask applies as for any new file. Returns the descriptor (or -1 with errno) and its name.
int CreateTemporaryBeside(const std::string& path, std::string& name) {
  const std::string stem = FolderOf(path) + "/.runner-tmp-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    name = stem + std::to_string(tick) + "-" + std::to_string(attempt);  // O_EXCL settles any clash
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// 0 when every byte is written, else the errno of the failed write.
int WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

std::size_t MaxLineCount(std::string_view bytes) {
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n') +
                                  std::count(bytes.begin(), bytes.end(), '\r')) +
         1;
}

void LineSplitter::Feed(std::string_view bytes) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t start = 0;
  if (afterCr_ && size > 0) {
    if (data[0] == '\n') start = 1;
    afterCr_ = false;
  }
  // memchr finds each kind of break fast; each position is remembered until passed, so neither
  // search runs over the same bytes twice. -1: not searched yet; size: none left.
  const auto find = [&](char c, std::size_t from) -> std::ptrdiff_t {
    const void* hit = std::memchr(data + from, c, size - from);
    return hit == nullptr ? static_cast<std::ptrdiff_t>(size) : static_cast<const char*>(hit) - data;
  };
  std::ptrdiff_t nextLf = -1;
  std::ptrdiff_t nextCr = -1;
  while (start < size) {
    const auto from = static_cast<std::ptrdiff_t>(start);
    if (nextLf < from) nextLf = find('\n', start);
    if (nextCr < from) nextCr = find('\r', start);
    const std::size_t brk = static_cast<std::size_t>(nextLf < nextCr ? nextLf : nextCr);
    if (brk == size) {
      partial_.append(data + start, size - start);
      return;
    }
    if (partial_.empty()) {
      lines_.emplace_back(data + start, brk - start);
    } else {
      partial_.append(data + start, brk - start);
      lines_.push_back(std::move(partial_));
      partial_.clear();
    }
    std::size_t pos = brk;
    if (data[pos] == '\r') {
      if (pos + 1 == size) {
        afterCr_ = true;
      } else if (data[pos + 1] == '\n') {
        ++pos;
      }
    }
    start = pos + 1;
  }
}

std::vector<std::string> LineSplitter::Finish() {
  if (!partial_.empty()) lines_.push_back(std::move(partial_));
  partial_.clear();
  afterCr_ = false;
  return std::move(lines_);
}

std::vector<std::string> SplitLines(std::string_view bytes) {
  LineSplitter splitter;
  splitter.Reserve(MaxLineCount(bytes));
  splitter.Feed(bytes);
  return splitter.Finish();
}

std::string ReadFileBytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    throw RunnerError("Can not open file \"" + path + "\": " + SystemError(err));
  }
  FdGuard guard(fd);
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw RunnerError("Can not read file \"" + path + "\": " + SystemError(EISDIR));
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      throw RunnerError("Can not read file \"" + path + "\": " + SystemError(err));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::vector<std::string> ReadLines(const std::string& path) { return SplitLines(ReadFileBytes(path)); }

void WriteFileAtomic(const std::string& path, const std::string& bytes) {
  std::string temp;
  FdGuard file(CreateTemporaryBeside(path, temp));
  if (file.Get() < 0) {
    const int err = errno;
    throw RunnerError("Can not write file \"" + path + "\": " + SystemError(err));
  }
  // The file being replaced keeps its permissions; a new one has the usual 0666 less the umask.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(file.Get(), old.st_mode & 07777);
  // Only a complete, flushed file takes the destination's name; on any failure the old content
  // stays and the temporary file goes.
  int err = WriteAll(file.Get(), bytes);
  if (err == 0 && ::fsync(file.Get()) != 0) err = errno;
  if (file.Close() != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    throw RunnerError("Can not write file \"" + path + "\": " + SystemError(err));
  }
}

void WriteLinesAtomic(const std::string& path, const std::vector<std::string>& lines) {
  std::size_t total = 0;
  for (const std::string& line : lines) total += line.size() + 2;
  std::string bytes;
  bytes.reserve(total);
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  WriteFileAtomic(path, bytes);
}

}  // namespace runner
