#pragma once
// The few file-system calls the core's line files make, one implementation per system
// (posix/files_posix.cpp, win32/files_win.cpp). Paths are the bytes the core holds (UTF-8); every call
// returns a FileStatus instead of throwing, so the caller words the error with the path it knows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner::files {

struct FileStatus {
  int code = 0;         // the system's error number; 0: done
  std::string text;     // the system's text and number, e.g. "No such file or directory (2)"
  bool exists = false;  // CreateNew only: the name was taken
  bool atOpen = false;  // ReadWhole only: the file could not be opened at all
  bool Ok() const { return code == 0; }
};

// One open file; closed when it goes.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool Open() const { return handle_ != kNone; }
  std::intptr_t& Handle() { return handle_; }

  static constexpr std::intptr_t kNone = -1;

 private:
  std::intptr_t handle_ = kNone;
};

// A regular file as the system describes it.
struct RegularFileInfo {
  std::uint64_t size = 0;
  unsigned mode = 0;  // POSIX permission bits; Windows has none (0)
};

// nullopt when there is no regular file at path (nothing, a folder, ...).
std::optional<RegularFileInfo> RegularFile(const std::string& path);

// Whether anything (a file, a folder, ...) is at path; false too where the system will not say.
bool Exists(const std::string& path);

// Whether a folder is at path.
bool IsFolder(const std::string& path);

// Reads the whole file; a folder is an error.
FileStatus ReadWhole(const std::string& path, std::string& bytes);

// Reads up to length bytes from offset on (fewer where the file ends first); a folder is an error.
FileStatus ReadPart(const std::string& path, std::uint64_t offset, std::uint64_t length, std::string& bytes);

// Creates one folder in a folder that exists; one that exists already is no error.
FileStatus CreateFolder(const std::string& folder);

// Creates the folder and every missing folder above it; one that exists already is no error. Each
// folder made is flushed into the one above it.
FileStatus CreateFolders(const std::string& folder);

// Who may read a new file.
enum class Access {
  Usual,      // the system's usual permissions for a new file
  OwnerOnly,  // its owner alone (POSIX 0600; on Windows an access list of its own for the owner, the
              // system and the administrators)
};

// Creates a file that did not exist (never opens an existing one), for writing, not inherited by
// children, with the access given.
FileStatus CreateNew(const std::string& path, Access access, File& file);

// Writes every byte.
FileStatus WriteAll(File& file, const std::string& bytes);

// Flushes the file to the disk and closes it; a failure here may be the first sign of a failed write.
FileStatus FlushAndClose(File& file);

// Flushes to the disk what another program wrote into the file at path (a tool that wrote a file for
// us); a failure here may be the first sign of a failed write.
FileStatus FlushFile(const std::string& path);

// Flushes the folder's list of names to the disk, so that a file just put in it (Replace, a new
// file or folder) is still there after a power cut. Where the system keeps no such list apart, or
// its Replace writes through already (Windows), there is nothing to do.
FileStatus FlushFolder(const std::string& folder);

// Gives the file the POSIX permission mode; nothing on Windows, which has no mode (its replace keeps
// the replaced file's own access list).
FileStatus SetMode(const std::string& path, unsigned mode);

// Puts from in the place of to in one step, replacing an existing to (on Windows to keeps its own
// access list).
FileStatus Replace(const std::string& from, const std::string& to);

// Removes a file; nothing is reported.
void Remove(const std::string& path);

// The names in a folder; none when it cannot be read.
std::vector<std::string> FileNames(const std::string& folder);

// The id of this process, for names of temporary files.
int ProcessId();

// Whether a process of this id exists (it may belong to another user).
bool ProcessRunning(int pid);

// The position of the last separator of a folder in path, or std::string::npos. "/" everywhere; on
// Windows "\" too.
std::size_t LastSeparator(const std::string& path);

// The folder path lies in: what comes before its last separator; the root for a name in the root
// ("/x" gives "/"), "." for a name without a folder.
inline std::string FolderOf(const std::string& path) {
  const std::size_t separator = LastSeparator(path);
  if (separator == std::string::npos) return ".";
  if (separator == 0) return path.substr(0, 1);
  return path.substr(0, separator);
}

}  // namespace runner::files
