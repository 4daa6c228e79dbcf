/*
 * Locates the emitter beside the running benchmark, builds its command line, wires a context to a
 * launcher, and reads a child's output over a bare pipe for comparison. The path is worked out
 * anew on each call, so the working directory does not matter.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace runner::bench {

std::string EmitterPath() {
  char self[4096];
  // readlink adds no closing zero, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) throw std::runtime_error("can not find the benchmark's own path");
  std::string path(self, static_cast<std::size_t>(n));
  // The slash stays: /b/bench becomes /b/runner_bench_emit.
  return path.substr(0, path.find_last_of('/') + 1) + "runner_bench_emit";
}

std::string EmitterCommandLine(std::size_t lineLength) {
  return EmitterPath() + " " + std::to_string(kOutputBytes) + " " + std::to_string(lineLength);
}

LauncherContext::LauncherContext() {
  ctx.sv.launcher = &launcher;
  ctx.OsEnvironment.Location = "/tmp/";
}

std::size_t RawPipeRead(const std::string& program, const std::string& bytesArg, const std::string& lineArg) {
  int fds[2];
  // Close-on-exec keeps the original descriptors out of the started program; the copies on 1 and 2
  // survive. Once the parent's write end is closed too, the child's exit ends the stream.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<std::string> args = {program, bytesArg, lineArg};
  std::vector<char*> argv;
  // These pointers reach into args, which must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("can not start " + program);
  }
  std::string buffer;
  char piece[2048];
  for (;;) {
    const ssize_t n = ::read(fds[0], piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(piece, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return buffer.size();
}

}  // namespace runner::bench
