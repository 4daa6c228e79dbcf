#include "call_order.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace runner::integration {

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The traced calls: what writes, flushes and renames, and what tells which program a process runs.
constexpr const char* kTracedCalls =
    "trace=execve,clone,clone3,fork,vfork,openat,open,creat,fsync,fdatasync,rename,renameat,renameat2,link,"
    "linkat";

// A trace line's process and what follows it ("4231  rename(..."): strace pads the number.
bool SplitLine(const std::string& line, int& pid, std::string& text) {
  const std::size_t blank = line.find(' ');
  const std::size_t start = line.find_first_not_of(' ', blank);
  if (blank == std::string::npos || start == std::string::npos) return false;
  pid = std::atoi(line.c_str());
  text = line.substr(start);
  return pid > 0;
}

// Whether the trace says that the program strace started (the process of its first line) ended.
bool ProgramEnded(const std::string& trace, int& exitCode) {
  std::istringstream lines(trace);
  int program = 0;
  for (std::string line; std::getline(lines, line);) {
    int pid = 0;
    std::string text;
    if (!SplitLine(line, pid, text)) continue;
    if (program == 0) program = pid;
    if (pid != program || text.rfind("+++ ", 0) != 0) continue;
    exitCode = text.rfind("+++ exited with ", 0) == 0 ? std::atoi(text.c_str() + 16) : -1;
    return true;
  }
  return false;
}

struct Call {
  int pid = 0;
  std::string name;
  std::string args;
  std::string result;
};

// The calls of the trace in order, each whole: a call that another process interrupted
// ("<unfinished ...>") is joined with its "<... NAME resumed>" line.
std::vector<Call> ParseCalls(const std::string& trace) {
  std::vector<Call> calls;
  std::map<int, std::string> unfinished;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    int pid = 0;
    std::string text;
    if (!SplitLine(line, pid, text)) continue;
    if (text.rfind("<... ", 0) == 0) {
      const std::size_t end = text.find("resumed>");
      if (end == std::string::npos) continue;
      text = unfinished[pid] + text.substr(end + 8);
      unfinished.erase(pid);
    }
    const std::size_t cut = text.find(" <unfinished ...>");
    if (cut != std::string::npos) {
      unfinished[pid] = text.substr(0, cut);
      continue;
    }
    // The result follows the closing parenthesis after " = ", which strace pads with blanks to a
    // column on short lines ("<... fsync resumed>)              = 0").
    const std::size_t open = text.find('(');
    std::size_t equals = text.rfind(" = ");
    std::size_t close = std::string::npos;
    for (; equals != std::string::npos && equals > 0; equals = text.rfind(" = ", equals - 1)) {
      close = text.find_last_not_of(' ', equals);
      if (close != std::string::npos && text[close] == ')') break;
    }
    if (open == std::string::npos || equals == std::string::npos || equals == 0 || close <= open) continue;
    calls.push_back(
        {pid, text.substr(0, open), text.substr(open + 1, close - open - 1), text.substr(equals + 3)});
  }
  return calls;
}

// The quoted strings of a call's arguments, unescaped as strace escapes them.
std::vector<std::string> QuotedStrings(const std::string& args) {
  std::vector<std::string> strings;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != '"') continue;
    std::string value;
    for (++i; i < args.size() && args[i] != '"'; ++i) {
      if (args[i] == '\\' && i + 1 < args.size()) {
        ++i;
        if (args[i] == 'x' && i + 2 < args.size()) {
          value += static_cast<char>(std::stoi(args.substr(i + 1, 2), nullptr, 16));
          i += 2;
          continue;
        }
        if (args[i] == 'n') {
          value += '\n';
          continue;
        }
      }
      value += args[i];
    }
    strings.push_back(value);
  }
  return strings;
}

// The path strace -y shows for a descriptor: "4</a/b>" gives "/a/b".
std::string DescriptorPath(const std::string& text) {
  const std::size_t open = text.find('<');
  const std::size_t close = text.rfind('>');
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  return text.substr(open + 1, close - open - 1);
}

bool Succeeded(const Call& call) {
  return !call.result.empty() && call.result[0] != '-' && call.result[0] != '?';
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

TracedRun RunTraced(const std::string& folder, const std::vector<std::string>& command,
                    const std::string& input, const std::vector<std::string>& environment) {
  TracedRun run;
  char pattern[] = "/tmp/runner_trace_XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    run.error = "no temporary folder for the trace";
    return run;
  }
  const std::string scratch = pattern;
  const std::string traceFile = scratch + "/trace", inputFile = scratch + "/input",
                    outputFile = scratch + "/out";
  std::ofstream(inputFile, std::ios::binary) << input;

  std::vector<std::string> argv = {"strace", "-f",      "-y", "-q",         "-I1",
                                   "-o",     traceFile, "-e", kTracedCalls, "./" + command[0]};
  argv.insert(argv.end(), command.begin() + 1, command.end());
  const pid_t tracer = ::fork();
  if (tracer == 0) {
    const int in = ::open(inputFile.c_str(), O_RDONLY);
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execvp("strace", args.data());
    ::_exit(127);
  }
  // strace waits for every process it follows, the services started included: once the program
  // itself has ended, strace is told to let the rest go (-I1 lets it take the signal). No
  // --seccomp-bpf: its filter would stay in the services after strace lets them go, and the calls
  // it names would fail in them from then on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  int status = 0;
  bool reaped = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(tracer, &status, WNOHANG) == tracer) {
      reaped = true;
      break;
    }
    int code = -1;
    if (ProgramEnded(ReadAll(traceFile), code)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!reaped) {
    ::kill(tracer, SIGINT);
    ::waitpid(tracer, &status, 0);
  }
  run.trace = ReadAll(traceFile);
  run.output = ReadAll(outputFile);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) run.error = "strace could not be run (install strace)";
  if (run.error.empty() && !ProgramEnded(run.trace, run.exitCode))
    run.error = "the program did not end in time";
  std::remove(traceFile.c_str());
  std::remove(inputFile.c_str());
  std::remove(outputFile.c_str());
  ::rmdir(scratch.c_str());
  return run;
}

ReplaceReport CheckReplaces(const std::string& trace, const std::vector<std::string>& ownPrefixes) {
  const std::vector<Call> calls = ParseCalls(trace);
  std::map<int, std::string> program;          // what each process runs
  std::map<std::string, std::size_t> written;  // a path's last opening for writing
  std::multimap<std::string, std::size_t> flushed;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i];
    if (call.name == "fsync" || call.name == "fdatasync") flushed.emplace(DescriptorPath(call.args), i);
  }
  const auto flushedBetween = [&](const std::string& path, std::size_t after, std::size_t before) {
    const auto [first, last] = flushed.equal_range(path);
    for (auto it = first; it != last; ++it) {
      if (it->second > after && it->second < before) return true;
    }
    return false;
  };
  // A process whose program the trace does not tell counts as ours: its renames are checked.
  const auto ours = [&](int pid) {
    if (program[pid].empty()) return true;
    for (const std::string& prefix : ownPrefixes) {
      if (program[pid].rfind(prefix, 0) == 0) return true;
    }
    return false;
  };

  ReplaceReport report;
  std::vector<std::string>& faults = report.faults;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i];
    if (!Succeeded(call)) continue;
    if (call.name == "execve") {
      const std::vector<std::string> strings = QuotedStrings(call.args);
      if (!strings.empty()) program[call.pid] = strings[0];
    } else if (call.name == "clone" || call.name == "clone3" || call.name == "fork" || call.name == "vfork") {
      const int child = std::atoi(call.result.c_str());
      if (child > 0 && !program.count(child)) program[child] = program[call.pid];
    } else if (call.name == "openat" || call.name == "open" || call.name == "creat") {
      const bool writes = call.name == "creat" || call.args.find("O_WRONLY") != std::string::npos ||
                          call.args.find("O_RDWR") != std::string::npos ||
                          call.args.find("O_TRUNC") != std::string::npos;
      if (writes) written[DescriptorPath(call.result)] = i;
    } else if (call.name.rfind("rename", 0) == 0 || call.name.rfind("link", 0) == 0) {
      const std::vector<std::string> paths = QuotedStrings(call.args);
      if (paths.size() < 2 || !ours(call.pid)) continue;
      const std::string& from = paths.front();
      const std::string& to = paths.back();
      report.replaced.push_back(to);
      const std::string what = program[call.pid] + " put " + from + " in place of " + to + ": ";
      const auto last = written.find(from);
      if (last == written.end() || !flushedBetween(from, last->second, i)) {
        std::string seen;
        for (std::size_t j = 0; j <= i; ++j) {
          const Call& other = calls[j];
          if ((other.args + other.result).find(from) != std::string::npos || (j + 4 > i && j < i + 1)) {
            seen += "\n    #" + std::to_string(j) + " " + std::to_string(other.pid) + " " + other.name + "(" +
                    other.args + ") = " + other.result;
          }
        }
        faults.push_back(what + "its content was not flushed after it was last written; its calls:" + seen);
      }
      if (!flushedBetween(FolderOf(to), i, calls.size())) {
        faults.push_back(what + "its folder " + FolderOf(to) + " was not flushed after it");
      }
    }
  }
  return report;
}

}  // namespace runner::integration
