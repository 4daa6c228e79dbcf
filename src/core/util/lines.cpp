#include "core/util/lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  int get() const { return fd_; }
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

void WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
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
  const std::string folder = FolderOf(path);
  std::string temp = folder + "/.runner-tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    int err = errno;
    throw RunnerError("Can not write file \"" + path + "\": " + SystemError(err));
  }
  FdGuard guard(fd);
  try {
    // Keep the permissions of the file being replaced; a new file gets the usual 0644-minus-umask.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      ::fchmod(fd, old.st_mode & 07777);
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
    }
    WriteAll(fd, bytes);
    if (::fsync(fd) != 0) throw errno;
    if (guard.Close() != 0) throw errno;
    if (::rename(temp.c_str(), path.c_str()) != 0) throw errno;
  } catch (int err) {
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
