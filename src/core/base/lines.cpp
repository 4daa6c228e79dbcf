#include "core/base/lines.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "core/util/error.h"
#include "platform/files.h"

namespace runner {
namespace {

std::string WriteError(const std::string& path, const std::string& reason) {
  return "Can not write file \"" + path + "\": " + reason;
}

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

// A new temporary file beside path (so the final rename stays on one file system), with the access
// given. Returns the status of the last attempt.
files::FileStatus CreateTemporaryBeside(const std::string& path, files::Access access, files::File& file,
                                        std::string& name) {
  const std::string stem =
      files::FolderOf(path) + "/" + std::string(kTemporaryPrefix) + std::to_string(files::ProcessId()) + "-";
  files::FileStatus status;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    name = stem + std::to_string(tick) + "-" + std::to_string(attempt);  // exclusive create settles any clash
    status = files::CreateNew(name, access, file);
    if (!status.exists) return status;
  }
  return status;
}

// Whether the file at path holds exactly these bytes; a file that cannot be read does not.
bool HoldsExactly(const std::string& path, const std::string& bytes) {
  const std::optional<files::RegularFileInfo> file = files::RegularFile(path);
  if (!file || file->size != bytes.size()) return false;
  try {
    return ReadFileBytes(path) == bytes;
  } catch (const RunnerError&) {
    return false;
  }
}

}  // namespace

namespace {

// Where the line that begins at pos ends: its break, or the end of the text. A text without CR
// is searched for LF alone, which memchr does fast; the rule itself is the same.
std::size_t FindBreak(std::string_view text, std::size_t pos, bool hasCr) {
  if (!hasCr) {
    const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
    return lf == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
  }
  while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') ++pos;
  return pos;
}

// Where the next line begins after the break at brk: CR LF is one break.
std::size_t AfterBreak(std::string_view text, std::size_t brk) {
  if (brk == text.size()) return brk;
  if (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n') return brk + 2;
  return brk + 1;
}

bool HoldsCr(std::string_view text) { return std::memchr(text.data(), '\r', text.size()) != nullptr; }

// How many bytes equal c, eight at a time: a byte of x is zero exactly where the text holds c, and
// the high bit of each byte of the sum marks a byte that is not zero. The per-byte counts are added
// in lanes that cannot overflow before they are summed.
std::size_t CountByte(std::string_view text, char c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t count = 0;
  std::size_t i = 0;
  while (size - i >= 8) {
    std::uint64_t lanes = 0;
    for (int round = 0; round < 255 && size - i >= 8; ++round, i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      const std::uint64_t x = word ^ pattern;
      lanes += (~(((x & kLow7) + kLow7) | x) & ~kLow7) >> 7;
    }
    const std::uint64_t pairs = (lanes & kEvenBytes) + ((lanes >> 8) & kEvenBytes);
    count += static_cast<std::size_t>((pairs * 0x0001000100010001ULL) >> 48);
  }
  for (; i < size; ++i) count += data[i] == c ? 1 : 0;
  return count;
}

std::size_t CountLines(std::string_view text, bool hasCr) {
  if (text.empty()) return 0;
  std::size_t breaks = 0;
  if (!hasCr) {
    breaks = CountByte(text, '\n');
  } else {
    for (std::size_t pos = 0; pos < text.size(); pos = AfterBreak(text, FindBreak(text, pos, true))) ++breaks;
    return breaks;  // every line found, the last one with or without its break
  }
  return breaks + (text.back() == '\n' ? 0 : 1);
}

}  // namespace

LineViews::LineViews(OwnedBytes first, OwnedBytes second)
    : first_(std::move(first)), second_(std::move(second)), firstEnd_(first_.size()) {
  const std::string_view one = first_;
  const std::string_view two = second_;
  if (!one.empty() && !two.empty()) {
    if (one.back() == '\r') {
      if (two.front() == '\n') secondStart_ = 1;  // one CR LF over the seam
    } else if (one.back() != '\n') {
      // The first buffer's last line goes on in the second: the one line that is copied.
      firstEnd_ = one.find_last_of("\r\n") + 1;  // npos + 1: no break at all, 0
      const std::size_t brk = FindBreak(two, 0, HoldsCr(two));
      joined_.reserve(one.size() - firstEnd_ + brk);
      joined_.append(one.substr(firstEnd_));
      joined_.append(two.substr(0, brk));
      secondStart_ = AfterBreak(two, brk);
    }
  }
  for (int part = 0; part < kParts; ++part) {
    hasCr_[part] = HoldsCr(Part(part));
    count_ += CountLines(Part(part), hasCr_[part]);
  }
}

std::string_view LineViews::Part(int part) const {
  switch (part) {
    case 0:
      return first_.View().substr(0, firstEnd_);
    case 1:
      return joined_;
    default:
      return second_.View().substr(secondStart_);
  }
}

LineViews::const_iterator::const_iterator(const LineViews* owner, int part, std::size_t pos)
    : owner_(owner), part_(part), pos_(pos) {
  Settle();
}

void LineViews::const_iterator::Settle() {
  for (; part_ < kParts; ++part_, pos_ = 0) {
    const std::string_view text = owner_->Part(part_);
    if (pos_ < text.size()) {
      const std::size_t brk = FindBreak(text, pos_, owner_->hasCr_[part_]);
      line_ = text.substr(pos_, brk - pos_);
      next_ = AfterBreak(text, brk);
      return;
    }
  }
  pos_ = 0;
  line_ = {};
}

LineViews::const_iterator& LineViews::const_iterator::operator++() {
  pos_ = next_;
  Settle();
  return *this;
}

std::vector<std::string> LineViews::ToStrings() const {
  std::vector<std::string> lines;
  lines.reserve(count_);
  for (std::string_view line : *this) lines.emplace_back(line);
  return lines;
}

bool operator==(const LineViews& views, const std::vector<std::string>& lines) {
  return views.size() == lines.size() && std::equal(views.begin(), views.end(), lines.begin());
}

std::vector<std::string> SplitLines(std::string_view bytes) {
  return LineViews(std::string(bytes)).ToStrings();
}

std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  const files::FileStatus status = files::ReadWhole(path, bytes);
  if (!status.Ok()) {
    throw RunnerError(std::string(status.atOpen ? "Can not open file \"" : "Can not read file \"") + path +
                      "\": " + status.text);
  }
  return bytes;
}

std::vector<std::string> ReadLines(const std::string& path) { return SplitLines(ReadFileBytes(path)); }

PendingFile::PendingFile(const std::string& path, const std::string& bytes, files::Access access)
    : PendingFile(path, bytes, access, Writer::Bytes) {}

PendingFile PendingFile::ForTool(const std::string& path) {
  return PendingFile(path, "", files::Access::Usual, Writer::Tool);
}

PendingFile::PendingFile(const std::string& path, const std::string& bytes, files::Access access,
                         Writer writer)
    : path_(path), toolWrites_(writer == Writer::Tool) {
  // The copy of a file that is replaced keeps to its owner until Commit: the file may hold a secret
  // (my.php), and a process killed meanwhile leaves the copy behind until the next start-up.
  if (const std::optional<files::RegularFileInfo> replaced = files::RegularFile(path)) {
    mode_ = replaced->mode;
    access = files::Access::OwnerOnly;
  }
  files::File file;
  files::FileStatus status = CreateTemporaryBeside(path, access, file, temp_);
  if (!status.Ok()) {
    temp_.clear();
    throw RunnerError(WriteError(path, status.text));
  }
  status = files::WriteAll(file, bytes);
  // What a tool is yet to write is flushed once it has: an empty file needs no flush of its own.
  const files::FileStatus finished = toolWrites_ ? files::FileStatus{} : files::FlushAndClose(file);
  if (status.Ok()) status = finished;
  if (!status.Ok()) {
    files::Remove(temp_);
    temp_.clear();
    throw RunnerError(WriteError(path, status.text));
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)),
      temp_(std::exchange(other.temp_, std::string())),
      mode_(other.mode_),
      toolWrites_(other.toolWrites_) {}

PendingFile::~PendingFile() {
  if (!temp_.empty()) files::Remove(temp_);
}

void PendingFile::Commit() {
  if (temp_.empty()) throw RunnerError(WriteError(path_, "nothing left to commit"));
  files::FileStatus status = mode_ ? files::SetMode(temp_, *mode_) : files::FileStatus{};
  if (status.Ok() && toolWrites_) status = files::FlushFile(temp_);
  if (status.Ok()) status = files::Replace(temp_, path_);
  if (!status.Ok()) throw RunnerError(WriteError(path_, status.text));  // the destructor removes the copy
  temp_.clear();
  // The rename itself lives in the folder: until the folder is on the disk, a power cut may bring
  // back the old name, or no file at all.
  status = files::FlushFolder(files::FolderOf(path_));
  if (!status.Ok()) {
    throw RunnerError(WriteError(path_,
                                 "the new content is in place, but its folder could not be flushed "
                                 "to the disk: " +
                                     status.text));
  }
}

std::optional<PendingFile> PrepareFile(const std::string& path, const std::string& bytes,
                                       files::Access access) {
  if (HoldsExactly(path, bytes)) return std::nullopt;
  return std::optional<PendingFile>(std::in_place, path, bytes, access);
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, files::Access access) {
  std::optional<PendingFile> pending = PrepareFile(path, bytes, access);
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
  const int self = files::ProcessId();
  for (const std::string& name : files::FileNames(folder)) {
    const int owner = TemporaryOwner(name);
    if (owner == 0 || owner == self || files::ProcessRunning(owner)) continue;
    files::Remove(folder + "/" + name);
  }
}

}  // namespace runner
