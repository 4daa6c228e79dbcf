#pragma once
// The one line splitter and the one line writer of the system. Files are bytes; nothing is transcoded.
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// Splits at CR LF, lone CR and lone LF. A final line break adds no empty line; "" gives no line.
std::vector<std::string> SplitLines(std::string_view bytes);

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
