#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "core/error.h"
#include "platform/win32/win_platform.h"
#include "platform/win32/win_util.h"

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

}  // namespace

LaunchResult WinLauncher::Run(const LaunchRequest& request) {
  if (request.commandLine.empty()) ThrowCannotStart(request, ERROR_FILE_NOT_FOUND);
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
  const BOOL started =
      ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &process);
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
  return LaunchResult{std::move(outBytes), std::move(errBytes), static_cast<int>(code)};
}

}  // namespace runner
