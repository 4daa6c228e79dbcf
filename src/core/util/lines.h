#pragma once
// The one line splitter and the one line writer of the system. Files are bytes; nothing is transcoded.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// Splits at CR LF, lone CR and lone LF. A final line break adds no empty line; "" gives no line.
std::vector<std::string> SplitLines(std::string_view bytes);

// SplitLines over text that arrives in pieces (a child's standard output, then its standard error):
// the result is that of SplitLines on the pieces joined, without ever joining them, so a line or a
// CR LF pair may straddle two pieces and a caller may free each piece once it is fed.
class LineSplitter {
 public:
  void Reserve(std::size_t lines) { lines_.reserve(lines); }
  void Feed(std::string_view bytes);
  std::vector<std::string> Finish();  // the last line, if unterminated, counts

 private:
  std::vector<std::string> lines_;
  std::string partial_;   // bytes after the last line break so far
  bool afterCr_ = false;  // the previous piece ended in CR: a LF opening the next one completes it
};

// An upper bound of the number of lines SplitLines gives (exact for LF or lone-CR text); cheap
// enough to size the vector up front.
std::size_t MaxLineCount(std::string_view bytes);

// Reads a whole file. Throws RunnerError naming the path and the system error.
std::string ReadFileBytes(const std::string& path);

// ReadFileBytes + SplitLines.
std::vector<std::string> ReadLines(const std::string& path);

// The new content of one file, written completely and flushed to a temporary file beside it, but not
// yet in place: Commit puts it there with one rename, so the file holds either its old content or the
// whole new one. Dropped without Commit, it leaves the file as it was and removes the temporary file.
// The temporary file has the mode of the file it replaces (a new file: the usual 0666 less the umask)
// and a name the web server refuses to serve (it begins with ".ht").
class PendingFile {
 public:
  // Throws RunnerError naming path when the temporary file cannot be created or written.
  PendingFile(const std::string& path, const std::string& bytes);
  ~PendingFile();
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& Path() const { return path_; }
  // Where the new content lies until Commit; a tool may write it there in place of the bytes given.
  const std::string& TemporaryPath() const { return temp_; }
  // Throws RunnerError naming the path; the file then keeps its old content.
  void Commit();

 private:
  std::string path_;
  std::string temp_;  // empty once committed or moved from
};

// A PendingFile for path, or nullopt when the file already holds exactly these bytes: an unchanged
// file is neither rewritten nor flushed again.
std::optional<PendingFile> PrepareFile(const std::string& path, const std::string& bytes);

// PrepareFile + Commit: the old content survives any failure. Returns false when the file already
// held these bytes and was left alone. Throws RunnerError naming the path.
bool WriteFileAtomic(const std::string& path, const std::string& bytes);

// Every line followed by CR LF; no lines gives "".
std::string JoinLines(const std::vector<std::string>& lines);

// JoinLines written with WriteFileAtomic.
bool WriteLinesAtomic(const std::string& path, const std::vector<std::string>& lines);

// Whether a file name is one of the writer's temporary files (also of earlier versions).
bool IsWriterTemporary(std::string_view fileName);

// Removes the temporary files that writes of processes no longer running left in folder (an
// interrupted write); those of a process still running are its work in progress and stay. A missing
// folder is no error; a file that cannot be removed stays (it is tried again next time).
void RemoveStaleTemporaries(const std::string& folder);

}  // namespace runner
