#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "cli/terminal_io.h"
#include "platform/posix/posix_util.h"

namespace runner::cli {

void WriteStream(int stream, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = posix::WriteNoSigpipe(stream, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool StreamIsTerminal(int stream) { return ::isatty(stream == kStderr ? STDERR_FILENO : STDOUT_FILENO) == 1; }

bool HasAdministratorRights() { return true; }

std::shared_ptr<void> EchoOff() {
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return nullptr;
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSADRAIN, not TCSAFLUSH: what the user typed ahead is kept, not thrown away.
  if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &quiet) != 0) return nullptr;
  return std::shared_ptr<void>(nullptr, [saved](void*) { ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved); });
}

std::optional<std::string> ReadInputLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;  // a last line without its break still counts
  return line;
}

// The default action of the signals stays: the stale temporary files of an ended process are removed
// by the next write in their folder.
void HandleInterrupts() {}

}  // namespace runner::cli
