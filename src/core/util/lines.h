#pragma once
// The one line splitter and the one line writer of the system. Files are bytes; nothing is transcoded.
#include <cstddef>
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

// Writes bytes to a temporary file in the destination's folder, flushes it and renames it over the
// destination, so the old content survives any failure. Throws RunnerError naming the path.
void WriteFileAtomic(const std::string& path, const std::string& bytes);

// Every line followed by CR LF, written with WriteFileAtomic. No lines gives an empty file.
void WriteLinesAtomic(const std::string& path, const std::vector<std::string>& lines);

}  // namespace runner
