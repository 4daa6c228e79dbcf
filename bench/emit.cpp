// The child of the launcher benchmarks: writes <bytes> of text lines of <lineLength> bytes (the break
// included), alternating 64 KiB pieces between standard output and standard error, half to each.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::size_t total = std::strtoull(argv[1], nullptr, 10);
  const std::size_t lineLength = std::strtoull(argv[2], nullptr, 10);
  if (lineLength < 1) return 2;
  constexpr std::size_t kPiece = 64 * 1024;
  // Whole lines per piece, so both streams hold lines of the same length.
  const std::size_t piece = lineLength >= kPiece ? lineLength : kPiece - kPiece % lineLength;
  std::string block(piece, 'x');
  for (std::size_t i = lineLength - 1; i < piece; i += lineLength) block[i] = '\n';
  std::size_t written = 0;
  int fd = 1;
  while (written < total) {
    const std::size_t n = total - written < piece ? total - written : piece;
    if (!WriteAll(fd, block.data(), n)) return 1;
    written += n;
    fd = fd == 1 ? 2 : 1;
  }
  return 0;
}
