// The Windows backends against the real system (Wine here): the launcher with real children, the
// data protection, the random source, the port probe and the file calls of the line writer.
// The system headers in the order Windows needs: winsock2.h before windows.h, windows.h first.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/lines.h"
#include "core/launch/command_lines.h"
#include "core/network/network.h"
#include "core/util/error.h"
#include "core/util/text.h"
#include "fakes.h"
#include "native_win.h"
#include "platform/files.h"
#include "platform/win32/files_win.h"
#include "platform/win32/win_platform.h"
#include "sys/base64.h"
#include "sys/win32/win_util.h"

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

// The folder of a path, and the path of a file in a folder ("\" between).
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of("\\/")); }

// A copy of the child under another name, which then only notes in NAME.ran that it was run.
class PlantedProgram {
 public:
  explicit PlantedProgram(const std::string& path) : path_(path) {
    EXPECT_TRUE(::CopyFileW(win::Widen(CHILD_PATH).c_str(), win::Widen(path).c_str(), FALSE)) << path;
  }
  ~PlantedProgram() {
    ::DeleteFileW(win::Widen(path_).c_str());
    ::DeleteFileW(win::Widen(path_ + ".ran").c_str());
  }
  bool Ran() const {
    return ::GetFileAttributesW(win::Widen(path_ + ".ran").c_str()) != INVALID_FILE_ATTRIBUTES;
  }

 private:
  std::string path_;
};

// The firewall rule is made by the system's own netsh (a child of ours planted in its place in the
// prefix's system folder and preferred to Wine's builtin one, which is set aside meanwhile), with the
// command lines as the core writes them; the child answers 1, as a netsh that cannot add the rule,
// which the message panel then says.
TEST(WinFirewallRule, TheSystemsNetshGetsTheRuleForApachesPortAndAFailureIsSaid) {
  const std::string netsh = win::SystemFolder() + "\\netsh.exe";
  const std::string aside = netsh + ".runner-aside";
  const bool hadOwn = ::MoveFileExW(win::Widen(netsh).c_str(), win::Widen(aside).c_str(), 0) != 0;
  const wchar_t kOverrides[] = L"Software\\Wine\\DllOverrides";
  const wchar_t native[] = L"native";
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kOverrides, L"netsh.exe", REG_SZ, native, sizeof native),
            ERROR_SUCCESS);
  {
    PlantedProgram planted(netsh);
    testing::TestRuntime rt;
    rt.FillServerRecords();
    WinLauncher launcher;
    rt.ctx.sv.launcher = &launcher;
    rt.ctx.style.firewall = true;
    rt.ctx.ApacheConfig.Port = 8443;
    SyncFirewallRule(rt.ctx, FirewallRule::Open);
    const std::string name = FirewallRuleName(rt.ctx);
    std::string ran;
    files::ReadWhole(netsh + ".ran", ran);
    EXPECT_EQ(ran, FirewallDeleteCommand(name) + "\n" + FirewallAddCommand(rt.ctx, name) + "\n");
    EXPECT_NE(
        FirewallAddCommand(rt.ctx, name).find(" localport=8443 program=\"" + rt.ctx.ApacheConfig.Exe + "\""),
        std::string::npos);
    EXPECT_NE(rt.panel.text.find("无法添加防火墙规则“" + name + "”：其他电脑可能无法访问端口 8443。"),
              std::string::npos)
        << rt.panel.text;
  }
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kOverrides, L"netsh.exe");
  if (hadOwn) ::MoveFileExW(win::Widen(aside).c_str(), win::Widen(netsh).c_str(), 0);
}

TEST(WinLauncher, AProgramNamedWithoutAPathComesFromTheSystemsFoldersOnly) {
  const std::string system = win::SystemFolder();
  EXPECT_EQ(WinLauncher::ResolveProgram("sc query vavireri"), system + "\\sc.exe");
  EXPECT_EQ(WinLauncher::ResolveProgram("cmd.exe /c \"echo x\""), system + "\\cmd.exe");
  EXPECT_EQ(WinLauncher::ResolveProgram("net"), system + "\\net.exe");
  const std::optional<std::string> explorer = WinLauncher::ResolveProgram("explorer C:\\rt\\apache\\logs\\");
  ASSERT_TRUE(explorer.has_value());
  EXPECT_TRUE(*explorer == system + "\\explorer.exe" || *explorer == win::WindowsFolder() + "\\explorer.exe")
      << *explorer;
  for (const char* withPath : {"\"C:\\rt\\apache\\bin\\httpd.exe\" -v", "C:\\rt\\php\\php.exe --version",
                               "php\\php.exe -v", "./tool"}) {
    EXPECT_EQ(WinLauncher::ResolveProgram(withPath), std::nullopt) << withPath;
  }
  EXPECT_EQ(WinLauncher::ResolveProgram("runner-no-such-tool x"), "");

  // Planted beside the running program and in the folder a child runs in, under a name that only
  // they hold: never run, the start fails as for a missing program.
  wchar_t self[MAX_PATH];
  const std::string ownFolder =
      FolderOf(win::Narrow(std::wstring(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH))));
  const std::string workFolder = FolderOf(CHILD_PATH);
  PlantedProgram besideUs(ownFolder + "\\runnerplanted.exe");
  PlantedProgram inWorkFolder(workFolder + "\\runnerplanted.exe");
  WinLauncher launcher;
  LaunchRequest request;
  request.commandLine = "runnerplanted query vavireri";
  request.workingDirectory = workFolder;
  EXPECT_THROW(launcher.Run(request), RunnerError);
  EXPECT_FALSE(besideUs.Ran());
  EXPECT_FALSE(inWorkFolder.Ran());
}

// The system's tools write in the console's code page (an OEM one: 437, 850, 936, ...); the core
// reads UTF-8. Output that is UTF-8 already is left as it is. This program carries the shipped
// manifest, under which the process is told its code pages are UTF-8: the system's OEM code page is
// what its hidden children write in all the same.
TEST(WinLauncher, OutputInTheConsoleCodePageArrivesAsUtf8) {
  ASSERT_EQ(::GetACP(), 65001u) << "the test program lacks the programs' manifest";
  EXPECT_NE(win::SystemOemCodePage(), 65001u);
  const std::string german = "Zugriff verweigert: \xC3\xA4 \xC3\xB6 \xC3\xBC \xC3\xA9";  // ä ö ü é
  EXPECT_EQ(RunChild("console-text " + QuoteWindowsArg(german)).out, german + "\r\n");
  WinLauncher launcher;
  LaunchRequest request;
  request.commandLine =
      "cmd.exe /c \"echo Gr\xC3\xBC\xC3\x9F"
      "e\"";  // Grüße
  EXPECT_EQ(launcher.Run(request).out,
            "Gr\xC3\xBC\xC3\x9F"
            "e\r\n");
  // UTF-8 from a program that writes it stays byte for byte.
  EXPECT_EQ(RunChild("args " + QuoteWindowsArg("\xE4\xB8\xAD\xC3\xA4")).out, "[\xE4\xB8\xAD\xC3\xA4]\n");
}

// Critical-error boxes are off in the launcher's process, whose error mode every child inherits on
// Windows (Wine gives children the default mode whatever the parent's).
TEST(WinLauncher, AHiddenChildGetsNoConsoleWindowAndNoErrorBoxes) {
  WinLauncher launcher;
  EXPECT_NE(::GetErrorMode() & SEM_FAILCRITICALERRORS, 0u);
  const std::string state(RunChild("state").out.View());
  EXPECT_NE(state.find("console window none"), std::string::npos) << state;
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

// A TCP socket of the test: bound, and listening unless told otherwise.
class TestSocket {
 public:
  TestSocket(int family, const char* address, int port, bool listening, int v6only = -1) {
    sock_ = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (v6only >= 0) {
      const DWORD value = static_cast<DWORD>(v6only);
      ::setsockopt(sock_, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&value), sizeof value);
    }
    sockaddr_storage storage{};
    int length = sizeof storage;
    const std::wstring text = win::Widen(address);
    std::wstring full = (family == AF_INET6 ? L"[" + text + L"]" : text) + L":" + std::to_wstring(port);
    ok_ = ::WSAStringToAddressW(full.data(), family, nullptr, reinterpret_cast<sockaddr*>(&storage),
                                &length) == 0 &&
          ::bind(sock_, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
          (!listening || ::listen(sock_, 4) == 0);
  }
  ~TestSocket() { ::closesocket(sock_); }
  bool ok() const { return ok_; }

 private:
  SOCKET sock_ = INVALID_SOCKET;
  bool ok_ = false;
};

// The answers of the prober that asks the system's table first are those of a plain connect to
// 127.0.0.1, case by case.
TEST(WinsockPortProber, TheTableAndAConnectGiveTheSameAnswers) {
  struct Case {
    const char* what;
    int family;
    const char* address;
    bool listening;
    int v6only;
    ProbeResult expected;
  };
  const std::vector<Case> cases = {
      {"nothing", 0, nullptr, false, -1, ProbeResult::Refused},
      {"listening on 127.0.0.1", AF_INET, "127.0.0.1", true, -1, ProbeResult::Accepted},
      {"listening on every address", AF_INET, "0.0.0.0", true, -1, ProbeResult::Accepted},
      {"bound, not listening", AF_INET, "127.0.0.1", false, -1, ProbeResult::Refused},
      {"listening on 127.0.0.2 only", AF_INET, "127.0.0.2", true, -1, ProbeResult::Refused},
      {"listening on ::1 only", AF_INET6, "::1", true, 1, ProbeResult::Refused},
      {"listening on :: for both families", AF_INET6, "::", true, 0, ProbeResult::Accepted},
      {"listening on :: for IPv6 only", AF_INET6, "::", true, 1, ProbeResult::Refused},
  };
  WinsockPortProber withTable;
  WinsockPortProber connectOnly(false);
  for (const Case& c : cases) {
    const int port = testing::FreeLoopbackPort();
    ASSERT_GT(port, 0);
    std::optional<TestSocket> socket;
    if (c.address != nullptr) {
      socket.emplace(c.family, c.address, port, c.listening, c.v6only);
      if (!socket->ok()) {
        ADD_FAILURE() << c.what << ": cannot set up (" << ::WSAGetLastError() << ")";
        continue;
      }
    }
    EXPECT_EQ(connectOnly.Connect(port), c.expected) << c.what << " (connect)";
    EXPECT_EQ(withTable.Connect(port), c.expected) << c.what << " (table)";
  }
}

TEST(WinsockPortProber, ASecondServerOnATakenPortIsRefusedBySystem) {
  const int port = testing::FreeLoopbackPort();
  ASSERT_GT(port, 0);
  ASSERT_LT(port, 32768);
  const SOCKET listener = testing::BindLoopbackExclusive(port);
  ASSERT_NE(listener, INVALID_SOCKET);
  ASSERT_EQ(::listen(listener, 4), 0);
  EXPECT_EQ(WinsockPortProber().Connect(port), ProbeResult::Accepted);
  EXPECT_EQ(testing::BindLoopbackExclusive(port), INVALID_SOCKET);
  EXPECT_EQ(::WSAGetLastError(), WSAEADDRINUSE);
  ::closesocket(listener);
  EXPECT_EQ(WinsockPortProber().Connect(port), ProbeResult::Refused);
}

// The system's table sees a port this very program listens on, and names it as the holder.
TEST(WinPortOwnerFinder, NamesTheProcessListeningOnAPort) {
  const int port = testing::FreeLoopbackPort();
  ASSERT_GT(port, 0);
  WinPortOwnerFinder finder;
  {
    TestSocket listener(AF_INET, "127.0.0.1", port, true);
    ASSERT_TRUE(listener.ok());
    const std::optional<PortHolder> holder = finder.FindListener(port);
    ASSERT_TRUE(holder.has_value());
    // Wine 8 lists every listener with process id 0 ("seen, but not whose"); Windows names it.
    if (holder->pid != 0) {
      EXPECT_EQ(holder->pid, static_cast<int>(::GetCurrentProcessId()));
      EXPECT_EQ(holder->name, "win_backend_tests.exe");
    } else {
      EXPECT_EQ(holder->name, "");
    }
  }
  EXPECT_EQ(finder.FindListener(port), std::nullopt) << "nobody listens any more";
}

// The address opener says whether something opened: an address nothing handles, and one whose handler
// ends at once with an error (a copy of the child, which notes that it ran and ends with 1), open
// nothing; a handler that ends well opened it.
TEST(WinShell, AnAddressThatOpensNothingSaysSo) {
  // The handlers' command lines in the system's own form (backslashes), as the registry holds them.
  std::string child = CHILD_PATH;
  std::replace(child.begin(), child.end(), '/', '\\');
  const std::string opener = FolderOf(child) + "\\runner_opener.exe";
  const PlantedProgram failing(opener);
  struct Scheme {
    const wchar_t* name;
    std::string command;
  };
  const std::vector<Scheme> schemes = {
      {L"runnertestfails", QuoteWindowsArg(opener) + " \"%1\""},
      {L"runnertestopens", QuoteWindowsArg(child) + " exit 0"},
  };
  for (const Scheme& scheme : schemes) {
    const std::wstring command = win::Widen(scheme.command);
    HKEY opened = nullptr;
    ASSERT_EQ(
        ::RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::wstring(scheme.name) + L"\\shell\\open\\command").c_str(),
                          0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr),
        ERROR_SUCCESS);
    ::RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(opened);
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, scheme.name, 0, nullptr, 0, KEY_WRITE, nullptr, &opened,
                                nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(opened, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
    ::RegCloseKey(opened);
  }
  WinShell shell;
  EXPECT_FALSE(shell.OpenUrl("runnertestfails://127.0.0.1/"));
  EXPECT_TRUE(failing.Ran()) << "the failing handler was not started";
  EXPECT_TRUE(shell.OpenUrl("runnertestopens://127.0.0.1/"));
  EXPECT_FALSE(shell.OpenUrl("runnertestnothing://127.0.0.1/"));
  for (const Scheme& scheme : schemes) ::RegDeleteTreeW(HKEY_CLASSES_ROOT, scheme.name);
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

// A virus scanner or the indexer holds a file that was just written for a moment: the replace waits
// for it rather than failing.
TEST_F(WinFiles, AReplaceHeldUpForAMomentByAnotherProgramTakesPlace) {
  const std::string path = Path("httpd.conf");
  WriteFileAtomic(path, "Listen 80\r\n");
  win::UniqueHandle scanner(::CreateFileW(win::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(scanner.Valid());
  std::thread letGo([&scanner] {
    ::Sleep(300);
    scanner.Reset();
  });
  EXPECT_NO_THROW(WriteFileAtomic(path, "Listen 8080\r\n"));
  letGo.join();
  EXPECT_EQ(ReadFileBytes(path), "Listen 8080\r\n");
  EXPECT_EQ(FileCount(), 1u);
}

// Whom a file's access list lets in: the SIDs of its entries that allow, as text.
std::vector<std::string> AllowedBy(const std::string& path) {
  std::wstring wide = win::Widen(path);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<std::string> who;
  if (::GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    ADD_FAILURE() << "no access list for " << path;
    return who;
  }
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE)
      continue;
    wchar_t* sid = nullptr;
    if (::ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid)) {
      who.push_back(win::Narrow(sid));
      ::LocalFree(sid);
    }
  }
  ::LocalFree(descriptor);
  return who;
}

// The SID of the user this process runs as, as text.
std::string OwnSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<unsigned char> user(256);
  DWORD size = 0;
  std::string text;
  wchar_t* sid = nullptr;
  if (::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
    text = win::Narrow(sid);
    ::LocalFree(sid);
  }
  ::CloseHandle(token);
  return text;
}

std::string Joined(const std::vector<std::string>& sids) {
  std::string text;
  for (const std::string& sid : sids) text += sid + " ";
  return text;
}

// A file that holds a secret (the database client's option file, the copy of my.php while it is
// written) lets in only its owner, the system and the administrators, whatever the folder allows (on
// Windows a list of its own; Wine keeps such a file as its owner's alone on disk and shows that). A
// file that replaces another gets, once complete, what any new file in its folder gets.
TEST_F(WinFiles, AFileForItsOwnerAloneLetsNobodyElseIn) {
  const std::string secret = Path("client.cnf");
  files::File file;
  ASSERT_TRUE(files::CreateNew(secret, files::Access::OwnerOnly, file).Ok());
  ASSERT_TRUE(files::WriteAll(file, "password=x").Ok());
  ASSERT_TRUE(files::FlushAndClose(file).Ok());
  const std::string me = OwnSid();
  ASSERT_FALSE(me.empty());
  const std::vector<std::string> allowed = {me, "S-1-5-18", "S-1-5-32-544"};  // the system, administrators
  const std::vector<std::string> own = AllowedBy(secret);
  EXPECT_TRUE(std::find(own.begin(), own.end(), me) != own.end()) << Joined(own);
  for (const std::string& sid : own)
    EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), sid) != allowed.end()) << Joined(own);

  WriteFileAtomic(Path("plain.txt"), "x");
  const std::string config = Path("my.php");
  WriteFileAtomic(config, "<?php $pass = 'old';");
  WriteFileAtomic(config, "<?php $pass = 'new';");
  EXPECT_EQ(Joined(AllowedBy(config)), Joined(AllowedBy(Path("plain.txt"))));
  EXPECT_EQ(ReadFileBytes(config), "<?php $pass = 'new';");
  EXPECT_EQ(FileCount(), 3u);
}

// A file for its owner alone (the settings with the sealed password, the pending password record)
// stays so when it is rewritten: the replace keeps the replaced file's own access list.
TEST_F(WinFiles, ASecretFileKeepsItsOwnAccessListWhenRewritten) {
  const std::string plain = Path("plain.txt");
  WriteFileAtomic(plain, "x");
  const std::string secret = Path("config.user.json");
  WriteFileAtomic(secret, "{\"ApacheAuthPassword\":\"old\"}", files::Access::OwnerOnly);
  const std::string ownerOnly = Joined(AllowedBy(secret));
  ASSERT_NE(ownerOnly, Joined(AllowedBy(plain))) << "Wine shows no access lists here";
  WriteFileAtomic(secret, "{\"ApacheAuthPassword\":\"new\"}");
  EXPECT_EQ(Joined(AllowedBy(secret)), ownerOnly);
  EXPECT_EQ(ReadFileBytes(secret), "{\"ApacheAuthPassword\":\"new\"}");
  EXPECT_EQ(FileCount(), 2u);
}

// The system calls of a replace, with stand-ins: the new file is given the replaced file's access list
// first (a file that was not there has none to give), then moved into place; a list that cannot be
// given leaves the new file its own stricter one and the replace goes on; a move held up by another
// program is tried again for about a second; any other error is reported at once.
struct ReplaceScript {
  static inline bool targetExists = true;
  static inline bool accessCopies = true;
  static inline std::vector<unsigned long> moveErrors;  // one per call; 0: done
  static inline std::vector<std::string> calls;
  static files::ReplaceCalls Calls() {
    return files::ReplaceCalls{
        [](const wchar_t* path) {
          calls.push_back("exists " + win::Narrow(path));
          return targetExists;
        },
        [](const wchar_t* from, const wchar_t* to) {
          calls.push_back("access " + win::Narrow(from) + " to " + win::Narrow(to));
          return accessCopies;
        },
        [](const wchar_t* from, const wchar_t* to, unsigned long& err) {
          calls.push_back("move " + win::Narrow(from) + " to " + win::Narrow(to));
          err = moveErrors.empty() ? 0 : moveErrors.front();
          if (!moveErrors.empty()) moveErrors.erase(moveErrors.begin());
          return err == 0;
        },
        [](unsigned long ms) { calls.push_back("pause " + std::to_string(ms)); },
    };
  }
};

TEST(WinReplace, TheNewFileTakesTheReplacedFilesAccessListThenItsPlace) {
  struct Case {
    const char* name;
    bool exists, accessCopies;
    std::vector<unsigned long> moveErrors;
    std::vector<std::string> calls;
    unsigned long error;  // 0: done
  };
  const std::string exists = "exists C:\\rt\\a", access = "access C:\\rt\\a to C:\\rt\\t",
                    move = "move C:\\rt\\t to C:\\rt\\a";
  const std::vector<Case> cases = {
      {"existing", true, true, {}, {exists, access, move}, 0},
      {"missing", false, true, {}, {exists, move}, 0},
      {"list not given", true, false, {}, {exists, access, move}, 0},
      {"held up once", true, true, {ERROR_SHARING_VIOLATION}, {exists, access, move, "pause 50", move}, 0},
      {"no room", true, true, {ERROR_DISK_FULL}, {exists, access, move}, ERROR_DISK_FULL},
  };
  for (const Case& c : cases) {
    ReplaceScript::targetExists = c.exists;
    ReplaceScript::accessCopies = c.accessCopies;
    ReplaceScript::moveErrors = c.moveErrors;
    ReplaceScript::calls.clear();
    const files::FileStatus status = files::ReplaceWith(ReplaceScript::Calls(), "C:\\rt\\t", "C:\\rt\\a");
    EXPECT_EQ(static_cast<unsigned long>(status.code), c.error) << c.name << ": " << status.text;
    EXPECT_EQ(ReplaceScript::calls, c.calls) << c.name;
  }
  // Held up for good: tried for about a second, then the system's error.
  ReplaceScript::moveErrors.assign(100, ERROR_SHARING_VIOLATION);
  ReplaceScript::calls.clear();
  EXPECT_EQ(files::ReplaceWith(ReplaceScript::Calls(), "C:\\rt\\t", "C:\\rt\\a").code,
            ERROR_SHARING_VIOLATION);
  EXPECT_EQ(std::count(ReplaceScript::calls.begin(), ReplaceScript::calls.end(), "pause 50"), 20);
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
