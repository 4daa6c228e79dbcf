#include "core/util/lines.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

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

std::string WriteError(const std::string& path, int err) {
  return "Can not write file \"" + path + "\": " + SystemError(err);
}

// ---- The calls to the operating system the writer makes; everything else here is portable. ----

int CurrentProcessId() { return static_cast<int>(::getpid()); }

// Whether a process of this id exists (it may belong to another user).
bool ProcessRunning(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The permission bits of a regular file; nullopt when there is none at path.
std::optional<unsigned> RegularFileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
}

// The size of a regular file; nullopt when there is none at path.
std::optional<std::uint64_t> RegularFileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// A new file that did not exist before; the descriptor, or -1 with errno (EEXIST on a clash).
int CreateExclusive(const std::string& name, unsigned mode) {
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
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

// Bytes on disk, the mode set, the descriptor closed (close may be the first to report a failed
// write); 0 or the first errno.
int FinishFile(FdGuard& file, std::optional<unsigned> mode) {
  int err = 0;
  if (::fsync(file.Get()) != 0) err = errno;
  if (err == 0 && mode && ::fchmod(file.Get(), static_cast<mode_t>(*mode)) != 0) err = errno;
  if (file.Close() != 0 && err == 0) err = errno;
  return err;
}

// 0 or the errno of rename(2), which replaces the destination in one step.
int ReplaceWith(const std::string& temp, const std::string& path) {
  return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
}

void RemoveFile(const std::string& name) { ::unlink(name.c_str()); }

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

// ---- The writer's own rules. ----

// Apache refuses to serve names beginning with ".ht" (the runtime's httpd.conf denies them), so a
// half-written copy in a web folder never goes out. The name carries the writer's process id, which
// tells a stale file from one still being written.
constexpr std::string_view kTemporaryPrefix = ".htrunner-tmp-";
constexpr std::string_view kEarlierTemporaryPrefix = ".runner-tmp-";  // written by earlier versions

// The process id in a temporary file's name; 0 when the name is not one of ours.
int TemporaryOwner(std::string_view name) {
  for (std::string_view prefix : {kTemporaryPrefix, kEarlierTemporaryPrefix}) {
    if (name.substr(0, prefix.size()) != prefix) continue;
    int pid = 0;
    const char* first = name.data() + prefix.size();
    const auto [end, ec] = std::from_chars(first, name.data() + name.size(), pid);
    if (ec == std::errc() && end != first && end < name.data() + name.size() && *end == '-') return pid;
  }
  return 0;
}

// A new temporary file beside path (so the final rename stays on one file system). It replaces a
// file of the given mode, or, without one, a new file with the usual 0666 less the umask; until the
// content is complete it is readable by its owner alone. Returns the descriptor (or -1 with errno).
int CreateTemporaryBeside(const std::string& path, std::optional<unsigned> replacedMode, std::string& name) {
  const std::string stem =
      FolderOf(path) + "/" + std::string(kTemporaryPrefix) + std::to_string(CurrentProcessId()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    name = stem + std::to_string(tick) + "-" + std::to_string(attempt);  // O_EXCL settles any clash
    const int fd = CreateExclusive(name, replacedMode ? 0600 : 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Whether the file at path holds exactly these bytes; a file that cannot be read does not.
bool HoldsExactly(const std::string& path, const std::string& bytes) {
  const std::optional<std::uint64_t> size = RegularFileSize(path);
  if (!size || *size != bytes.size()) return false;
  try {
    return ReadFileBytes(path) == bytes;
  } catch (const RunnerError&) {
    return false;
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

PendingFile::PendingFile(const std::string& path, const std::string& bytes) : path_(path) {
  const std::optional<unsigned> replacedMode = RegularFileMode(path);
  FdGuard file(CreateTemporaryBeside(path, replacedMode, temp_));
  if (file.Get() < 0) {
    const int err = errno;
    temp_.clear();
    throw RunnerError(WriteError(path, err));
  }
  int err = WriteAll(file.Get(), bytes);
  const int finished = FinishFile(file, replacedMode);
  if (err == 0) err = finished;
  if (err != 0) {
    RemoveFile(temp_);
    temp_.clear();
    throw RunnerError(WriteError(path, err));
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::exchange(other.temp_, std::string())) {}

PendingFile::~PendingFile() {
  if (!temp_.empty()) RemoveFile(temp_);
}

void PendingFile::Commit() {
  if (temp_.empty()) throw RunnerError(WriteError(path_, EINVAL));
  const int err = ReplaceWith(temp_, path_);
  if (err != 0) throw RunnerError(WriteError(path_, err));  // the destructor removes the copy
  temp_.clear();
}

std::optional<PendingFile> PrepareFile(const std::string& path, const std::string& bytes) {
  if (HoldsExactly(path, bytes)) return std::nullopt;
  return std::optional<PendingFile>(std::in_place, path, bytes);
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes) {
  std::optional<PendingFile> pending = PrepareFile(path, bytes);
  if (!pending) return false;
  pending->Commit();
  return true;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::size_t total = 0;
  for (const std::string& line : lines) total += line.size() + 2;
  std::string bytes;
  bytes.reserve(total);
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

bool WriteLinesAtomic(const std::string& path, const std::vector<std::string>& lines) {
  return WriteFileAtomic(path, JoinLines(lines));
}

bool IsWriterTemporary(std::string_view fileName) { return TemporaryOwner(fileName) != 0; }

void RemoveStaleTemporaries(const std::string& folder) {
  const int self = CurrentProcessId();
  for (const std::string& name : FileNames(folder)) {
    const int owner = TemporaryOwner(name);
    if (owner == 0 || owner == self || ProcessRunning(owner)) continue;
    RemoveFile(folder + "/" + name);
  }
}

}  // namespace runner
