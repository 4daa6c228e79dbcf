#pragma once
// Small POSIX helpers shared by the launcher and the other backends.
#include <sys/types.h>

#include <string>
#include <vector>

namespace runner::posix {

// "No such file or directory (2)": the system's text and number of an errno value.
std::string SystemErrorText(int err);

// write(2) that fails with EPIPE instead of raising SIGPIPE, whatever the process does with that
// signal: a child that exits without reading its input, or a closed terminal, must not end the panel.
ssize_t WriteNoSigpipe(int fd, const void* data, std::size_t size);

// Where a program named without a "/" is found: the first executable regular file of that name in
// searchFirst, then in $PATH (the system's default path when unset). Empty entries are skipped, so
// the current directory is never searched by accident. Returns "" and sets err (ENOENT, or EACCES
// when only non-executable files of that name exist) when there is none.
std::string FindProgram(const std::string& name, const std::vector<std::string>& searchFirst, int& err);

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();
  void Reset();

 private:
  int fd_ = -1;
};

// A pipe whose both ends are close-on-exec, so no child inherits another's pipe.
struct Pipe {
  UniqueFd read;
  UniqueFd write;
};
Pipe MakePipe();  // throws RunnerError with the system error

}  // namespace runner::posix
