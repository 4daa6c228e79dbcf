#include "core/util/lines.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "core/error.h"
#include "platform/files.h"

namespace runner {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = files::LastSeparator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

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

// A new temporary file beside path (so the final rename stays on one file system). When it replaces
// an existing file it is readable by its owner alone until the content is complete (it takes the old
// file's mode when finished); a new file gets the system's usual permissions. Returns the status of
// the last attempt.
files::FileStatus CreateTemporaryBeside(const std::string& path, bool replacing, files::File& file,
                                        std::string& name) {
  const std::string stem =
      FolderOf(path) + "/" + std::string(kTemporaryPrefix) + std::to_string(files::ProcessId()) + "-";
  files::FileStatus status;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    name = stem + std::to_string(tick) + "-" + std::to_string(attempt);  // exclusive create settles any clash
    status = files::CreateNew(name, replacing, file);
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
  std::string bytes;
  const files::FileStatus status = files::ReadWhole(path, bytes);
  if (!status.Ok()) {
    throw RunnerError(std::string(status.atOpen ? "Can not open file \"" : "Can not read file \"") + path +
                      "\": " + status.text);
  }
  return bytes;
}

std::vector<std::string> ReadLines(const std::string& path) { return SplitLines(ReadFileBytes(path)); }

PendingFile::PendingFile(const std::string& path, const std::string& bytes) : path_(path) {
  const std::optional<files::RegularFileInfo> replaced = files::RegularFile(path);
  const std::optional<unsigned> replacedMode =
      replaced ? std::optional<unsigned>(replaced->mode) : std::optional<unsigned>();
  files::File file;
  files::FileStatus status = CreateTemporaryBeside(path, replaced.has_value(), file, temp_);
  if (!status.Ok()) {
    temp_.clear();
    throw RunnerError(WriteError(path, status.text));
  }
  status = files::WriteAll(file, bytes);
  const files::FileStatus finished = files::FlushAndClose(file, replacedMode);
  if (status.Ok()) status = finished;
  if (!status.Ok()) {
    files::Remove(temp_);
    temp_.clear();
    throw RunnerError(WriteError(path, status.text));
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::exchange(other.temp_, std::string())) {}

PendingFile::~PendingFile() {
  if (!temp_.empty()) files::Remove(temp_);
}

void PendingFile::Commit() {
  if (temp_.empty()) throw RunnerError(WriteError(path_, "nothing left to commit"));
  const files::FileStatus status = files::Replace(temp_, path_);
  if (!status.Ok()) throw RunnerError(WriteError(path_, status.text));  // the destructor removes the copy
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
  const int self = files::ProcessId();
  for (const std::string& name : files::FileNames(folder)) {
    const int owner = TemporaryOwner(name);
    if (owner == 0 || owner == self || files::ProcessRunning(owner)) continue;
    files::Remove(folder + "/" + name);
  }
}

}  // namespace runner
