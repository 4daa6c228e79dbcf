#pragma once
// An exclusive flock(2) on a file. The lock belongs to the open file: another open of the same file,
// in this process or another, is another holder, and closing the descriptor releases it.
#include <string>

namespace runner::posix {

class FileLock {
 public:
  enum class Failure { None, Open, Lock };
  // While another holds the lock: wait for it, or fail at once (EWOULDBLOCK).
  enum class Waiting { Block, FailAtOnce };
  // A file that may not be written (EACCES, EROFS): a failure, or opened read-only, which flock allows.
  enum class WhereDenied { Fail, ReadOnly };

  // Opens path, created (0644) when missing, and locks it, asking again after a signal.
  static FileLock Take(const std::string& path, Waiting waiting, WhereDenied denied);

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  // Which step failed and its errno.
  Failure failure() const { return failure_; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  Failure failure_ = Failure::None;
  int error_ = 0;
};

}  // namespace runner::posix
