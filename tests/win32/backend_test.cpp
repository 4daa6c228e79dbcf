// The Windows backends against the real system (Wine here): the launcher with real children, the
// data protection, the random source, the port probe and the file calls of the line writer.
// The system headers in the order Windows needs: winsock2.h before windows.h, windows.h first.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/error.h"
#include "core/util/lines.h"
#include "core/util/text.h"
#include "fakes.h"
#include "native_win.h"
#include "platform/files.h"
#include "platform/win32/win_platform.h"
#include "platform/win32/win_util.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

std::string Child() { return QuoteWindowsArg(CHILD_PATH); }

LaunchResult RunChild(const std::string& arguments, const std::string& input = "") {
  WinLauncher launcher;
  LaunchRequest request;
  request.commandLine = Child() + " " + arguments;
  request.input = input;
  return launcher.Run(request);
}

TEST(WinLauncher, DrainsMegabytesOnBothPipesAtOnce) {
  // More than any pipe buffer on standard error before standard output is written: reading one pipe
  // to its end before the other would never finish.
  constexpr std::size_t kSize = 8 * 1024 * 1024;
  const LaunchResult r = RunChild("flood " + std::to_string(kSize));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kSize, 'o'));
  EXPECT_EQ(r.err, std::string(kSize, 'e'));
}

TEST(WinLauncher, StandardInputEndsAtOnceOrAfterTheGivenInput) {
  // The child's stdio writes text: "\n" becomes CR LF.
  EXPECT_EQ(RunChild("read").out, "read 0\r\n");
  const std::string input(300000, 'i');  // more than a pipe holds: written while the child reads
  EXPECT_EQ(RunChild("read", input).out, "read 300000\r\n");
}

TEST(WinLauncher, ArgumentsQuotedByTheWindowsRulesArriveWhole) {
  const std::vector<std::string> args = {"plain",
                                         "two words",
                                         "",
                                         "say \"hi\"",
                                         "tail\\",
                                         "dir\\ \\\"q\\\"",
                                         "back\\\\slashes\\\\",
                                         "\xC3\xBC"
                                         "nicode \xE4\xB8\xAD"};
  std::string line = "args";
  std::string expected;
  for (const std::string& arg : args) {
    line += " " + QuoteWindowsArg(arg);
    expected += "[" + arg + "]\n";
  }
  EXPECT_EQ(RunChild(line).out, expected);
}

TEST(WinLauncher, ExitCodesComeBack) {
  for (int code : {0, 1, 3, 255, 1060})
    EXPECT_EQ(RunChild("exit " + std::to_string(code)).exitCode, code) << code;
}

TEST(WinLauncher, AProgramThatCannotStartNamesTheCommandLineAndTheSystemError) {
  WinLauncher launcher;
  for (const std::string& line :
       {std::string("C:\\nowhere\\missing.exe -v"), std::string("runner-no-such-tool")}) {
    LaunchRequest request;
    request.commandLine = line;
    request.workingDirectory = "C:\\";
    try {
      launcher.Run(request);
      ADD_FAILURE() << "started: " << line;
    } catch (const RunnerError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("\"" + line + "\""), std::string::npos) << what;
      EXPECT_NE(what.find(" in \"C:\\\""), std::string::npos) << what;
      // The system's text with its number: 2 (file) or 3 (path).
      EXPECT_TRUE(what.find("(2)") != std::string::npos || what.find("(3)") != std::string::npos) << what;
    }
  }
  LaunchRequest empty;
  EXPECT_THROW(launcher.Run(empty), RunnerError);
}

TEST(WinLauncher, IdleIsCalledWhileAChildRuns) {
  WinLauncher launcher;
  LaunchRequest request;
  // The command processor's pause waits for a key; with its input closed it ends at once.
  request.commandLine = "cmd.exe /c \"pause & ping -n 2 127.0.0.1 >NUL\"";
  int calls = 0;
  request.idle = [&] { ++calls; };
  launcher.Run(request);
  EXPECT_GT(calls, 0);
}

TEST(DpapiProtector, RoundTripsAndRejectsWhatItDidNotProtect) {
  DpapiProtector protector;
  for (const std::string& plain :
       {std::string(), std::string("S3cret"), std::string("p\xC3\xA4ss \"w\\rd\n")}) {
    const std::string blob = protector.Protect(plain);
    EXPECT_EQ(blob.find(plain.empty() ? "\x01\x02\x03" : plain), std::string::npos);
    EXPECT_EQ(protector.Unprotect(blob), plain);
  }
  std::string tampered = protector.Protect("S3cret");
  tampered[tampered.size() - 5] ^= 0x40;
  EXPECT_EQ(protector.Unprotect(tampered), std::nullopt);
  // A damaged blob still has the protected form: it is reported, not taken for a clear password.
  EXPECT_TRUE(protector.HasProtectedForm(tampered));
  // Windows' own layout (Wine writes another): version 1, then the provider's identifier.
  const std::string windowsBlob =
      std::string("\x01\0\0\0\xd0\x8c\x9d\xdf\x01\x15\xd1\x11\x8c\x7a\x00\xc0\x4f\xc2\x97\xeb", 20) +
      "sealed";
  EXPECT_TRUE(protector.HasProtectedForm(windowsBlob));
  EXPECT_FALSE(protector.HasProtectedForm(windowsBlob.substr(0, 12)));
  // A clear password from an older settings file, read as Base64 bytes, is no blob of ours.
  for (const std::string& clear : {std::string("S3cret"), std::string(), std::string(64, '\x01')}) {
    EXPECT_EQ(protector.Unprotect(clear), std::nullopt);
    EXPECT_FALSE(protector.HasProtectedForm(clear));
  }
}

// Whether another handle could take the lock now (without waiting).
bool Lockable(const std::string& path) {
  win::UniqueHandle other(::CreateFileW(win::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(other.Valid());
  OVERLAPPED at{};
  if (!::LockFileEx(other.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &at)) {
    return false;
  }
  ::UnlockFileEx(other.Get(), 0, MAXDWORD, MAXDWORD, &at);
  return true;
}

TEST(WinFileLocker, HoldsTheLockUntilReleasedAndNamesAFileItCannotOpen) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::string path = win::Narrow(temp) + "runner_lock_" + std::to_string(::GetCurrentProcessId());
  WinFileLocker locker;
  {
    const auto held = locker.Lock(path);  // created when missing
    EXPECT_FALSE(Lockable(path));
  }
  EXPECT_TRUE(Lockable(path));
  ::DeleteFileW(win::Widen(path).c_str());
  const std::string missingFolder = win::Narrow(temp) + "runner_no_such_folder\\runtime.lock";
  try {
    locker.Lock(missingFolder);
    ADD_FAILURE() << "locked a file in a missing folder";
  } catch (const RunnerError& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + missingFolder + "\""), std::string::npos) << e.what();
  }
}

TEST(BCryptRandom, StaysInRangeAndReachesEveryValue) {
  BCryptRandom random;
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t v = random.Uniform(62);
    ASSERT_LT(v, 62u);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 62u);
  EXPECT_EQ(random.Uniform(1), 0u);
}

TEST(WinsockPortProber, AcceptedRefusedAndTaken) {
  WinsockPortProber prober;
  const int port = testing::FreeLoopbackPort();
  ASSERT_GT(port, 0);
  ASSERT_LT(port, 32768);
  EXPECT_EQ(prober.Connect(port), ProbeResult::Refused);

  const SOCKET listener = testing::BindLoopbackExclusive(port);
  ASSERT_NE(listener, INVALID_SOCKET);
  ASSERT_EQ(::listen(listener, 4), 0);
  EXPECT_EQ(prober.Connect(port), ProbeResult::Accepted);

  // A second server on the same port is refused by the system (WSAEADDRINUSE).
  EXPECT_EQ(testing::BindLoopbackExclusive(port), INVALID_SOCKET);
  EXPECT_EQ(::WSAGetLastError(), WSAEADDRINUSE);
  ::closesocket(listener);
  EXPECT_EQ(prober.Connect(port), ProbeResult::Refused);
}

class WinFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    root_ = win::Narrow(temp) + "runner_files_" + std::to_string(::GetCurrentProcessId()) + "_" +
            std::to_string(::GetTickCount64());
    ASSERT_TRUE(::CreateDirectoryW(win::Widen(root_).c_str(), nullptr));
  }
  void TearDown() override { fs::remove_all(win::Widen(root_)); }
  std::string Path(const std::string& name) const { return root_ + "\\" + name; }
  std::size_t FileCount() const {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(win::Widen(root_))) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }
  std::string root_;
};

TEST_F(WinFiles, AtomicWriteReplacesAnExistingFileWithBackslashPaths) {
  const std::string path = Path("httpd.conf");
  WriteFileAtomic(path, "old\r\n");
  WriteLinesAtomic(path, {"Listen 127.0.0.1:8080", ""});
  EXPECT_EQ(ReadFileBytes(path), "Listen 127.0.0.1:8080\r\n\r\n");
  EXPECT_EQ(FileCount(), 1u);  // no temporary file left
}

TEST_F(WinFiles, TheOldContentStaysWhenTheNewCannotTakeItsPlace) {
  const std::string path = Path("my.ini");
  WriteFileAtomic(path, "port=3306\r\n");
  // Another program holds the file open without sharing deletion: the replace cannot happen.
  win::UniqueHandle holder(::CreateFileW(win::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.Valid());
  try {
    WriteFileAtomic(path, "port=3307\r\n");
    ADD_FAILURE() << "replaced a file held open";
  } catch (const RunnerError& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
  }
  holder.Reset();
  EXPECT_EQ(ReadFileBytes(path), "port=3306\r\n");
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(WinFiles, NonAsciiNamesReachTheSystemAsUtf16) {
  const std::string path = Path("\xE4\xB8\xAD\xE6\x96\x87.ini");  // 中文.ini
  WriteFileAtomic(path, "x");
  EXPECT_EQ(ReadFileBytes(path), "x");
  // The name on disk is the Chinese one, not its bytes read in the ANSI code page.
  EXPECT_TRUE(fs::exists(fs::path(win::Widen(root_)) / L"\u4E2D\u6587.ini"));
}

TEST_F(WinFiles, ReadingAFolderOrAMissingFileNamesIt) {
  for (const std::string& path : {root_, Path("missing.txt")}) {
    try {
      ReadFileBytes(path);
      ADD_FAILURE() << path;
    } catch (const RunnerError& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
    }
  }
  // Either separator ends the folder of a path: the temporary file is made beside the target.
  const std::string mixed = root_ + "/sub\\x.txt";
  ASSERT_TRUE(::CreateDirectoryW(win::Widen(root_ + "\\sub").c_str(), nullptr));
  WriteFileAtomic(mixed, "y");
  EXPECT_EQ(ReadFileBytes(root_ + "\\sub\\x.txt"), "y");
  EXPECT_EQ(files::LastSeparator("C:\\a/b\\c"), 6u);
}

}  // namespace
}  // namespace runner
