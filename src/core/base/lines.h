#pragma once
// The one line splitter and the one line writer of the system. Files are bytes; nothing is transcoded.
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/owned_bytes.h"
#include "platform/files.h"

namespace runner {

// Splits at CR LF, lone CR and lone LF. A final line break adds no empty line; "" gives no line.
std::vector<std::string> SplitLines(std::string_view bytes);

// The lines of a text held in two buffers, one after the other (a child's standard output, then its
// standard error), as views into them: split as SplitLines splits the two joined byte for byte, without
// joining them, so a line or a CR LF pair may straddle the buffers. The object owns the bytes; only a
// line that straddles the two is copied. Lines are counted when the object is made and found again
// as they are walked, so a line costs no memory of its own. A view lives as long as the object and
// dies when it is moved; a caller that keeps a line copies it.
class LineViews {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = const std::string_view&;

    const_iterator() = default;
    reference operator*() const { return line_; }
    pointer operator->() const { return &line_; }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return part_ == other.part_ && pos_ == other.pos_; }

   private:
    friend class LineViews;
    const_iterator(const LineViews* owner, int part, std::size_t pos);
    void Settle();  // onto the line at pos_, or on to the next part that has one

    const LineViews* owner_ = nullptr;
    int part_ = kParts;  // kParts: the end
    std::size_t pos_ = 0;
    std::size_t next_ = 0;
    std::string_view line_;
  };

  LineViews() = default;
  explicit LineViews(OwnedBytes first, OwnedBytes second = {});

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const_iterator begin() const { return const_iterator(this, 0, 0); }
  const_iterator end() const { return const_iterator(); }
  std::string_view front() const { return *begin(); }  // not on an empty object

  std::vector<std::string> ToStrings() const;
  friend bool operator==(const LineViews& views, const std::vector<std::string>& lines);

 private:
  static constexpr int kParts = 3;
  // The text of the whole lines of the first buffer, the straddling line, the rest of the second.
  std::string_view Part(int part) const;

  OwnedBytes first_;
  std::string joined_;
  OwnedBytes second_;
  std::size_t firstEnd_ = 0;     // the first buffer's bytes that are lines of their own
  std::size_t secondStart_ = 0;  // where the second buffer's own lines begin
  bool hasCr_[kParts] = {};      // whether a part holds a CR at all (most output has none)
  std::size_t count_ = 0;
};

// Reads a whole file. Throws RunnerError naming the path and the system error.
std::string ReadFileBytes(const std::string& path);

// ReadFileBytes + SplitLines.
std::vector<std::string> ReadLines(const std::string& path);

// The new content of one file, written completely and flushed to a temporary file beside it, but not
// yet in place: Commit puts it there with one rename and flushes the folder, so the file holds either
// its old content or the whole new one, also after a power cut. Dropped without Commit, it leaves the
// file as it was and removes the temporary file. Every file the system replaces goes through here.
// The temporary file has a name the web server refuses to serve (it begins with ".ht"). While it waits
// it is readable by its owner alone (POSIX 0600, from its first byte) when it replaces a file, which
// may hold a secret, or when it is for its owner only; Commit then gives it the mode of the file it
// replaces (a new file keeps 0600 for its owner only, else it has the usual 0666 less the umask).
class PendingFile {
 public:
  // Throws RunnerError naming path when the temporary file cannot be created or written.
  PendingFile(const std::string& path, const std::string& bytes, files::Access access = files::Access::Usual);
  // An empty temporary file for a tool to write the new content into (at TemporaryPath()): Commit
  // flushes what the tool wrote before it puts the file in place.
  static PendingFile ForTool(const std::string& path);
  ~PendingFile();
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& Path() const { return path_; }
  // Where the new content lies until Commit; a tool may write it there in place of the bytes given.
  const std::string& TemporaryPath() const { return temp_; }
  // Throws RunnerError naming the path; the file then keeps its old content, unless only the flush
  // of its folder failed (the error says so).
  void Commit();

 private:
  // Who writes the new content: the bytes given, or a tool into the empty file.
  enum class Writer { Bytes, Tool };
  PendingFile(const std::string& path, const std::string& bytes, files::Access access, Writer writer);

  std::string path_;
  std::string temp_;              // empty once committed or moved from
  std::optional<unsigned> mode_;  // the replaced file's, given to the copy on Commit
  bool toolWrites_ = false;       // a tool writes the content: Commit flushes it first
};

// A PendingFile for path, or nullopt when the file already holds exactly these bytes: an unchanged
// file is neither rewritten nor flushed again.
std::optional<PendingFile> PrepareFile(const std::string& path, const std::string& bytes,
                                       files::Access access = files::Access::Usual);

// PrepareFile + Commit: the old content survives any failure. Returns false when the file already
// held these bytes and was left alone. Throws RunnerError naming the path.
bool WriteFileAtomic(const std::string& path, const std::string& bytes,
                     files::Access access = files::Access::Usual);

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
