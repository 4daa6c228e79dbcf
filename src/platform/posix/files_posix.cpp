/*
 * Implements file, folder and process helpers directly on POSIX system calls. Calls that can fail
 * in ways a caller must know about return a FileStatus carrying errno and its text; the simple
 * queries fold failure into false, nullopt or an empty list. Writing runs in the order CreateNew,
 * WriteAll, FlushAndClose on one File, whose destructor closes whatever an early return leaves
 * open. A name made by Replace or CreateNew is put on disk separately, by FlushFolder on its
 * folder.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace runner::files {
namespace {

std::string ErrorText(int code) {
  return std::string(std::strerror(code)) + " (" + std::to_string(code) + ")";
}

// The third field is set only for EEXIST, so a caller can tell a taken name from other failures.
FileStatus Failed(int err) { return FileStatus{err, ErrorText(err), err == EEXIST}; }

int Fd(File& file) { return static_cast<int>(file.Handle()); }

}  // namespace

File::~File() {
  if (Open()) ::close(static_cast<int>(handle_));
}

std::optional<RegularFileInfo> RegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The mask drops the file type bits and keeps permissions with setuid, setgid and sticky:
  // 0100644 becomes 0644.
  return RegularFileInfo{static_cast<std::uint64_t>(st.st_size), static_cast<unsigned>(st.st_mode & 07777)};
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends to bytes without clearing it, and a failed read leaves the pieces already appended.
// atOpen is set only when open itself fails.
FileStatus ReadWhole(const std::string& path, std::string& bytes) {
  File file;
  file.Handle() = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (!file.Open()) {
    FileStatus status = Failed(errno);
    status.atOpen = true;
    return status;
  }
  struct stat st {};
  if (::fstat(Fd(file), &st) == 0) {
    // Opening a folder read-only succeeds, so it is turned away here.
    if (S_ISDIR(st.st_mode)) return Failed(EISDIR);
    // The size is only a hint for reserving: files under /proc report 0, and a file may grow
    // meanwhile, so the loop reads until read returns 0.
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(Fd(file), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(errno);
    }
    if (n == 0) return {};
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// Appends at most length bytes from offset; a file that ends sooner still gives success with fewer
// bytes. A length of 100000 is asked for as 65536, then 34464.
FileStatus ReadPart(const std::string& path, std::uint64_t offset, std::uint64_t length, std::string& bytes) {
  File file;
  file.Handle() = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (!file.Open()) return Failed(errno);
  struct stat st {};
  if (::fstat(Fd(file), &st) == 0 && S_ISDIR(st.st_mode)) return Failed(EISDIR);
  char buffer[65536];
  while (length > 0) {
    const std::size_t want = length < sizeof buffer ? static_cast<std::size_t>(length) : sizeof buffer;
    const ssize_t n = ::pread(Fd(file), buffer, want, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::uint64_t>(n);
  }
  return {};
}

FileStatus CreateFolder(const std::string& folder) {
  // An existing folder counts as success, also when another process made it first. Parents are not
  // created.
  if (::mkdir(folder.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(folder))) return {};
  return Failed(errno);
}

FileStatus CreateNew(const std::string& path, Access access, File& file) {
  // 0666 lets the umask apply as for any new file.
  file.Handle() = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                         access == Access::OwnerOnly ? 0600 : 0666);
  return file.Open() ? FileStatus{} : Failed(errno);
}

// write may take only part of the bytes, so the pointer and the remainder advance by what it took.
FileStatus WriteAll(File& file, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(Fd(file), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

FileStatus FlushAndClose(File& file) {
  // The fsync error is saved before close can overwrite errno, and it wins over a close error.
  int err = ::fsync(Fd(file)) == 0 ? 0 : errno;
  if (::close(Fd(file)) != 0 && err == 0) err = errno;
  // Cleared even after a failed close, so the destructor does not close a descriptor number that
  // may have been reused.
  file.Handle() = File::kNone;
  return err == 0 ? FileStatus{} : Failed(err);
}

FileStatus FlushFile(const std::string& path) {
  File file;
  file.Handle() = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // fsync needs no right to write
  if (!file.Open()) return Failed(errno);
  return FlushAndClose(file);
}

FileStatus FlushFolder(const std::string& folder) {
  File file;
  file.Handle() = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!file.Open()) return Failed(errno);
  FileStatus status = FlushAndClose(file);
  // A file system that cannot flush a folder on its own says EINVAL: its folders need no flush.
  if (status.code == EINVAL) status = {};
  return status;
}

FileStatus SetMode(const std::string& path, unsigned mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0 ? FileStatus{} : Failed(errno);
}

// rename swaps the name atomically, but only within one file system; otherwise it fails with
// EXDEV.
FileStatus Replace(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? FileStatus{} : Failed(errno);
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

int ProcessId() { return static_cast<int>(::getpid()); }

// Signal 0 only checks for existence; EPERM means the process exists under another user. Zero and
// negative values would address process groups.
bool ProcessRunning(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::size_t LastSeparator(const std::string& path) { return path.find_last_of('/'); }

}  // namespace runner::files
