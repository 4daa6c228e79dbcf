#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/util/error.h"
#include "platform/win32/win_platform.h"
#include "sys/win32/win_util.h"

namespace runner {
namespace {

using win::UniqueHandle;

constexpr DWORD kReadPiece = 2048;
constexpr auto kIdle = std::chrono::milliseconds(kIdleWakeMs);

[[noreturn]] void ThrowCannotStart(const LaunchRequest& request, DWORD err) {
  std::string where = request.workingDirectory.empty() ? "" : " in \"" + request.workingDirectory + "\"";
  throw RunnerError("Can not run the command line \"" + request.commandLine + "\"" + where + ": " +
                    win::SystemErrorText(err));
}

// A pipe whose ends are not inherited; the child's end is made inheritable only for CreateProcess.
struct Pipe {
  UniqueHandle read;
  UniqueHandle write;
};

Pipe MakePipe(const LaunchRequest& request) {
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!::CreatePipe(&r, &w, nullptr, 0)) ThrowCannotStart(request, ::GetLastError());
  return Pipe{UniqueHandle(r), UniqueHandle(w)};
}

// Every reader and writer of one call reports here when it is done, so the waiting thread wakes at
// once and otherwise calls the idle hook every kIdle.
class Finished {
 public:
  void One() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    cv_.notify_all();
  }
  void WaitFor(int expected, const std::function<void()>& idle) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (count_ < expected) {
      if (!cv_.wait_for(lock, kIdle, [&] { return count_ >= expected; }) && idle) {
        lock.unlock();
        idle();
        lock.lock();
      }
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

// Reads a pipe to its end: a read that gives no data or fails (the child and everything that
// inherited the pipe have closed it).
void Drain(HANDLE pipe, std::string& buffer, Finished& finished) {
  char piece[kReadPiece];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(pipe, piece, sizeof piece, &n, nullptr) || n == 0) break;
    buffer.append(piece, n);
  }
  finished.One();
}

// The code page a console program writes its text in: its console's output code page. A shown child
// shares our console when we have one; any other gets a console of its own (without a window when
// hidden), made with the system's OEM code page (the system's: ours is 65001 under our manifest).
UINT ChildCodePage(const LaunchRequest& request) {
  const UINT ours = request.hidden ? 0 : ::GetConsoleOutputCP();
  return ours != 0 ? ours : win::SystemOemCodePage();
}

// The core reads UTF-8. Output that already is UTF-8 (ASCII, a program that writes UTF-8, a console
// set to code page 65001) stays byte for byte; anything else is the child's code page.
std::string ReadAsUtf8(std::string bytes, UINT codePage) {
  if (codePage == CP_UTF8 || win::IsUtf8(bytes)) return bytes;
  return win::ToUtf8(bytes, codePage);
}

// Writes the input, then closes the pipe so the child sees its end; a child that does not read it
// breaks the pipe, which is its business.
void Feed(UniqueHandle pipe, const std::string& input, Finished& finished) {
  std::size_t done = 0;
  while (done < input.size()) {
    const std::size_t left = input.size() - done;
    const DWORD piece = left > 65536 ? 65536 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!::WriteFile(pipe.Get(), input.data() + done, piece, &n, nullptr)) break;
    done += n;
  }
  pipe.Reset();
  finished.One();
}

// The program a command line names: its first argument by the Windows rules (quoted, or up to the
// first blank).
std::string ProgramOf(const std::string& commandLine) {
  if (!commandLine.empty() && commandLine[0] == '"') {
    const std::size_t end = commandLine.find('"', 1);
    return commandLine.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  return commandLine.substr(0, commandLine.find_first_of(" \t"));
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The folders of PATH that are written out in full ("C:\..." or "\\server\..."): a relative entry
// ("." among them) would name the current folder again.
std::vector<std::string> AbsolutePathFolders() {
  std::vector<std::string> folders;
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return folders;
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(L"PATH", value.data(), size));
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(L';', start);
    if (end == std::wstring::npos) end = value.size();
    std::wstring folder = value.substr(start, end - start);
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    const bool absolute =
        (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
        (folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\');
    if (absolute) folders.push_back(win::Narrow(folder));
    start = end + 1;
  }
  return folders;
}

}  // namespace

std::optional<std::string> WinLauncher::ResolveProgram(const std::string& commandLine) {
  const std::string program = ProgramOf(commandLine);
  if (program.empty() || program.find_first_of("\\/:") != std::string::npos) return std::nullopt;
  // "sc" is sc.exe; a name with its own extension ("cmd.exe", "setup.bat") is taken as it is.
  const std::string file = program.find('.') == std::string::npos ? program + ".exe" : program;
  std::vector<std::string> folders = {win::SystemFolder(), win::WindowsFolder()};
  for (std::string& folder : AbsolutePathFolders()) folders.push_back(std::move(folder));
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::string path = folder + (folder.back() == '\\' || folder.back() == '/' ? "" : "\\") + file;
    if (IsFile(win::Widen(path))) return path;
  }
  return std::string();
}

WinLauncher::WinLauncher() {
  // Inherited by every child: a missing DLL or an unready drive ends the child with an error code
  // instead of a box that nobody sees behind a hidden window and that would hold the panel's wait.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
}

LaunchResult WinLauncher::Run(const LaunchRequest& request) {
  if (request.commandLine.empty()) ThrowCannotStart(request, ERROR_FILE_NOT_FOUND);
  const std::optional<std::string> resolved = ResolveProgram(request.commandLine);
  if (resolved && resolved->empty()) ThrowCannotStart(request, ERROR_FILE_NOT_FOUND);
  const std::wstring application = resolved ? win::Widen(*resolved) : std::wstring();
  Pipe in = MakePipe(request);
  Pipe out = MakePipe(request);
  Pipe err = MakePipe(request);
  for (HANDLE childEnd : {in.read.Get(), out.write.Get(), err.write.Get()}) {
    ::SetHandleInformation(childEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read.Get();
  startup.hStdOutput = out.write.Get();
  startup.hStdError = err.write.Get();
  if (request.hidden) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  // CreateProcessW may write into the command line: it gets its own copy, otherwise unchanged.
  std::wstring commandLine = win::Widen(request.commandLine);
  const std::wstring folder = win::Widen(request.workingDirectory);
  PROCESS_INFORMATION process{};
  // A hidden console program gets a console without a window: no window flashes up, and Ctrl+C in
  // runnerctl's console never reaches a service tool halfway through its work.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (request.hidden ? CREATE_NO_WINDOW : 0);
  const BOOL started = ::CreateProcessW(application.empty() ? nullptr : application.c_str(),
                                        commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                        folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  const DWORD startError = started ? 0 : ::GetLastError();
  // Our copies of the child's ends go at once: the pipes end when the child's side is closed.
  in.read.Reset();
  out.write.Reset();
  err.write.Reset();
  if (!started) ThrowCannotStart(request, startError);
  UniqueHandle child(process.hProcess);
  UniqueHandle thread(process.hThread);

  std::string outBytes;
  std::string errBytes;
  Finished finished;
  int expected = 2;
  std::thread outReader(Drain, out.read.Get(), std::ref(outBytes), std::ref(finished));
  std::thread errReader(Drain, err.read.Get(), std::ref(errBytes), std::ref(finished));
  std::thread feeder;
  if (request.input.empty()) {
    in.write.Reset();
  } else {
    ++expected;
    feeder = std::thread(Feed, std::move(in.write), std::cref(request.input), std::ref(finished));
  }
  finished.WaitFor(expected, request.idle);
  outReader.join();
  errReader.join();
  if (feeder.joinable()) feeder.join();

  // A child may close its output and still run a while: the window keeps repainting meanwhile.
  while (::WaitForSingleObject(child.Get(), static_cast<DWORD>(kIdle.count())) == WAIT_TIMEOUT) {
    if (request.idle) request.idle();
  }
  DWORD code = 0;
  ::GetExitCodeProcess(child.Get(), &code);
  const UINT codePage = ChildCodePage(request);
  return LaunchResult{ReadAsUtf8(std::move(outBytes), codePage), ReadAsUtf8(std::move(errBytes), codePage),
                      static_cast<int>(code)};
}

}  // namespace runner
