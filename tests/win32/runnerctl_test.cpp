// runnerctl.exe against the Windows service manager (Wine's here): a runtime of its own with the
// stand-in server programs, the services installed, started, found listening on their ports, moved
// off a busy port, stopped and removed; a service registered from another folder, one that is slow
// to start, one the manager refuses; a console without administrator rights; system tools planted
// in the runtime. The service names are the system's own (vavireri, vozuzev): the test run has a
// Wine prefix of its own, and every test removes both services before and after. The sc.exe of the
// tests takes the place of Wine's own in that prefix's system folder, where the panel looks for it.
// The system headers in the order Windows needs: winsock2.h before windows.h, windows.h first.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/services/service_query.h"
#include "core/util/text.h"
#include "fakes.h"
#include "platform/win32/win_platform.h"
#include "sys/win32/win_util.h"
#include "wine_runtime.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::kApacheService;
using testing::kMysqlService;
using testing::WriteFile;

// A socket listening on 127.0.0.1:port, as another program holding the port.
class Listener {
 public:
  explicit Listener(int port) {
    sock_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    ok_ =
        ::bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(sock_, 4) == 0;
  }
  ~Listener() { ::closesocket(sock_); }
  bool ok() const { return ok_; }

 private:
  SOCKET sock_ = INVALID_SOCKET;
  bool ok_ = false;
};

// A command line's result, its standard output and error as files (for a process made with a token
// of its own).
struct Captured {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a command line as a console opened without "Run as administrator" would: the token's
// Administrators group is for denying only, as UAC leaves it.
Captured RunWithoutRights(const std::string& commandLine, const fs::path& scratch) {
  Captured result;
  HANDLE own = nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  HANDLE limited = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ALL_ACCESS, &own) ||
      !::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators)) {
    ADD_FAILURE() << "no token: " << ::GetLastError();
    return result;
  }
  SID_AND_ATTRIBUTES disabled{administrators, 0};
  const BOOL made = ::CreateRestrictedToken(own, 0, 1, &disabled, 0, nullptr, 0, nullptr, &limited);
  ::FreeSid(administrators);
  ::CloseHandle(own);
  if (!made) {
    ADD_FAILURE() << "no restricted token: " << ::GetLastError();
    return result;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Files of this run's own: a handle to an earlier run's file may still be open in a program that
  // inherited it.
  static int runs = 0;
  const std::string stem = "run" + std::to_string(++runs);
  const fs::path outFile = scratch / (stem + ".out");
  const fs::path errFile = scratch / (stem + ".err");
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE out = ::CreateFileW(outFile.c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = ::CreateFileW(errFile.c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, share, &inherit, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open the output files in " << scratch << ": " << ::GetLastError();
    for (HANDLE h : {in, out, err, limited})
      if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    return result;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  std::wstring line = win::Widen(commandLine);
  if (::CreateProcessAsUserW(limited, nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &startup, &process)) {
    ::WaitForSingleObject(process.hProcess, 120000);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    result.exitCode = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "cannot start " << commandLine << ": " << ::GetLastError();
  }
  for (HANDLE h : {in, out, err, limited}) ::CloseHandle(h);
  result.out = ReadAll(outFile);
  result.err = ReadAll(errFile);
  return result;
}

// Every file of a folder and its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[win::Narrow(entry.path().wstring())] = ReadAll(entry.path());
  }
  return files;
}

// A copy of the tests' child under a system tool's name, which only notes in NAME.ran that it ran.
void Plant(const fs::path& path) {
  ASSERT_TRUE(::CopyFileW(win::Widen(CHILD_PATH).c_str(), path.c_str(), FALSE)) << path;
}

// The runtime of runnerctl.exe, whose product's database password is weak.
class RunnerctlTest : public testing::WineRuntimeTest {
 protected:
  void SetUp() override { LayOutRuntime("runnerctl_", "907315"); }

  void SetPorts(const std::string& autoChange) {
    const LaunchResult r = Runnerctl("ports --apache " + std::to_string(apachePort_) + " --mysql " +
                                     std::to_string(mysqlPort_) + " --auto " + autoChange);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
};

// An environment variable of this process set for a while (children inherit it).
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[32767];
    const DWORD n = ::GetEnvironmentVariableW(name, old, 32767);
    if (n > 0 && n < 32767) old_ = std::wstring(old, n);
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST_F(RunnerctlTest, ServicesAreInstalledStartedReportedStoppedAndRemoved) {
  // The temporary folder of a user with a Chinese name: whatever the panel hands to the system with
  // such a name goes as UTF-16.
  const fs::path temp = root_.parent_path() / L"\u7528\u6237" / L"Temp";
  fs::create_directories(temp);
  const ScopedVariable tempVariable(L"TEMP", temp.wstring());
  const ScopedVariable tmpVariable(L"TMP", temp.wstring());
  SetPorts("off");
  const std::string apache = std::to_string(apachePort_);
  const std::string mysql = std::to_string(mysqlPort_);

  const LaunchResult start = Runnerctl("--no start");
  ASSERT_EQ(start.exitCode, 0) << start.out << start.err;
  EXPECT_TRUE(Contains(start.out, "正在安装服务：vavireri...成功安装服务。")) << start.out;
  EXPECT_TRUE(Contains(start.out, "成功启动服务，端口号为：" + apache)) << start.out;
  EXPECT_TRUE(Contains(start.out, "成功启动服务，端口号为：" + mysql)) << start.out;
  EXPECT_TRUE(Contains(State(kApacheService), "RUNNING"));
  EXPECT_TRUE(Contains(State(kMysqlService), "RUNNING"));
  EXPECT_TRUE(Listening(apachePort_));
  EXPECT_TRUE(Listening(mysqlPort_));
  // The service runs the program of this runtime, registered with its Windows path.
  const std::string qc(Exec(std::string("sc qc ") + kApacheService).out.View());
  EXPECT_TRUE(Contains(qc, "BINARY_PATH_NAME   : \"" + rt_ + "\\apache\\bin\\httpd.exe\" -k runservice"))
      << qc;

  const LaunchResult status = Runnerctl("status");
  EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
  EXPECT_TRUE(Contains(status.out, "\napache.status: running\n")) << status.out;
  EXPECT_TRUE(Contains(status.out, "\nmysql.status: running\n")) << status.out;
  EXPECT_TRUE(Contains(status.out, "\napache.port: " + apache + "\n")) << status.out;

  const LaunchResult stop = Runnerctl("stop");
  EXPECT_EQ(stop.exitCode, 0) << stop.out << stop.err;
  EXPECT_TRUE(Contains(State(kApacheService), "STOPPED"));
  EXPECT_TRUE(Contains(State(kMysqlService), "STOPPED"));
  EXPECT_FALSE(Listening(apachePort_));
  EXPECT_FALSE(Listening(mysqlPort_));

  const LaunchResult removed = Runnerctl("--yes uninstall");
  EXPECT_EQ(removed.exitCode, 0) << removed.out << removed.err;
  EXPECT_TRUE(Contains(State(kApacheService), "FAILED 1060"));
  EXPECT_TRUE(Contains(State(kMysqlService), "FAILED 1060"));
  const LaunchResult after = Runnerctl("status");
  EXPECT_TRUE(Contains(after.out, "\napache.status: failed\n")) << after.out;
  EXPECT_TRUE(fs::is_empty(temp)) << "something was left in the temporary folder";
}

// Each service is installed with the service manager's restart on failure, by the system's sc: the
// command line the sc.exe in the system folder was given, taken without a refusal. Wine's service
// manager answers ChangeServiceConfig2 with success but keeps nothing it can show (QueryServiceConfig2
// of the failure actions answers 124, "Invalid level") and restarts no crashed service; a service
// manager that keeps them shows exactly these actions.
TEST_F(RunnerctlTest, TheServicesAreInstalledWithRestartOnFailure) {
  SetPorts("off");
  const fs::path log = root_.parent_path() / "sc.log";
  const ScopedVariable logVariable(L"RUNNER_TEST_SC_LOG", log.wstring());
  const LaunchResult start = Runnerctl("--no start");
  ASSERT_EQ(start.exitCode, 0) << start.out << start.err;
  EXPECT_FALSE(Contains(start.out, "不会自动重启")) << start.out;
  std::ifstream in(log, std::ios::binary);
  const std::string ran((std::istreambuf_iterator<char>(in)), {});
  for (const char* name : {kApacheService, kMysqlService}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Contains(ran, std::string(" failure ") + name +
                                  " reset= 3600 actions= restart/2000/restart/5000/restart/10000/\"\"/0\r\n"))
        << ran;
    const std::string kept(Exec(std::string("sc qfailure ") + name).out.View());
    if (Contains(kept, "[SC] QueryServiceConfig2 FAILED 124:")) continue;  // Wine's
    EXPECT_TRUE(Contains(kept, "RESET_PERIOD (in seconds)    : 3600\r\n")) << kept;
    EXPECT_TRUE(Contains(kept,
                         "FAILURE_ACTIONS              : RESTART -- Delay = 2000 milliseconds.\r\n"
                         "                                       RESTART -- Delay = 5000 milliseconds.\r\n"
                         "                                       RESTART -- Delay = 10000 milliseconds.\r\n"
                         "                                       NONE -- Delay = 0 milliseconds.\r\n"))
        << kept;
  }

  // Services that exist already, installed by an older build without failure actions, get them at
  // their next start.
  ASSERT_EQ(Runnerctl("stop").exitCode, 0);
  for (const char* name : {kApacheService, kMysqlService})
    Exec(std::string("sc failure ") + name + " reset= 0 actions= \"\"");
  const auto logSize = fs::file_size(log);
  const LaunchResult again = Runnerctl("--no start");
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_FALSE(Contains(again.out, "正在安装服务")) << again.out;
  std::ifstream second(log, std::ios::binary);
  second.seekg(static_cast<std::streamoff>(logSize));
  const std::string ranAgain((std::istreambuf_iterator<char>(second)), {});
  for (const char* name : {kApacheService, kMysqlService}) {
    EXPECT_TRUE(
        Contains(ranAgain, std::string(" failure ") + name +
                               " reset= 3600 actions= restart/2000/restart/5000/restart/10000/\"\"/0\r\n"))
        << ranAgain;
  }
}

TEST_F(RunnerctlTest, ABusyApachePortIsMovedWhenAutomaticChangeIsOn) {
  SetPorts("on");
  Listener other(apachePort_);
  ASSERT_TRUE(other.ok());

  const LaunchResult start = Runnerctl("--no start");
  ASSERT_EQ(start.exitCode, 0) << start.out << start.err;
  EXPECT_TRUE(Contains(start.out, "更换端口...")) << start.out;
  const LaunchResult ports = Runnerctl("ports");
  const std::string key = "apache.port: ";
  const std::size_t at = ports.out.View().find(key);
  ASSERT_NE(at, std::string::npos) << ports.out;
  const int moved = std::stoi(std::string(ports.out.View().substr(at + key.size())));
  EXPECT_NE(moved, apachePort_);
  EXPECT_TRUE(Contains(start.out, "成功启动服务，端口号为：" + std::to_string(moved))) << start.out;
  EXPECT_TRUE(Listening(moved));
  EXPECT_TRUE(Contains(State(kApacheService), "RUNNING"));
}

// The runtime folder may be writable by any user: a program there named like a system tool is never
// what the panel runs with its rights.
TEST_F(RunnerctlTest, SystemToolsPlantedInTheRuntimeAreNeverRun) {
  SetPorts("off");
  for (const char* tool : {"sc.exe", "net.exe", "cmd.exe", "ipconfig.exe", "explorer.exe"})
    Plant(root_ / tool);
  const LaunchResult start = Runnerctl("--no start");
  EXPECT_EQ(start.exitCode, 0) << start.out << start.err;
  EXPECT_TRUE(Contains(State(kApacheService), "RUNNING"));
  const LaunchResult status = Runnerctl("status");
  EXPECT_TRUE(Contains(status.out, "\napache.status: running\n")) << status.out;
  EXPECT_EQ(Runnerctl("stop").exitCode, 0);

  // The services console, as the panel's menu opens it from the runtime's folder: the system's mmc.exe
  // (here a copy of the child, which notes that it ran) with the system's services.msc, never a
  // services.msc or mmc.exe planted in the runtime.
  Plant(root_ / "mmc.exe");
  WriteFile(root_ / "services.msc", "planted");
  const fs::path systemMmc = fs::path(win::Widen(win::SystemFolder())) / "mmc.exe";
  Plant(systemMmc);
  const fs::path systemRan = systemMmc.wstring() + L".ran";
  fs::remove(systemRan);
  {
    testing::TestRuntime console;
    WinLauncher launcher;
    console.ctx.sv.launcher = &launcher;
    console.ctx.style = PlatformStyle::Windows(win::SystemFolder());
    console.ctx.OsEnvironment.Location = rt_ + "\\";
    ViewServices(console.ctx);
  }
  for (int i = 0; i < 100 && !fs::exists(systemRan); ++i) ::Sleep(50);  // start does not wait for it
  EXPECT_TRUE(fs::exists(systemRan)) << "the system's services console was not opened";
  fs::remove(systemMmc);
  fs::remove(systemRan);
  for (const char* tool : {"sc.exe", "net.exe", "cmd.exe", "ipconfig.exe", "explorer.exe", "mmc.exe"}) {
    EXPECT_FALSE(fs::exists(root_ / (std::string(tool) + ".ran"))) << tool << " was run";
  }
}

// From a console without administrator rights the commands that only look work; the others say so
// in one line, change nothing and end with 3.
TEST_F(RunnerctlTest, WithoutAdministratorRightsOnlyTheCommandsThatLookRun) {
  SetPorts("off");
  const fs::path scratch = root_.parent_path();
  const std::string runnerctl = "\"" + rt_ + "\\runnerctl.exe\" ";
  const auto before = Snapshot(root_);
  for (const char* args : {"start", "--yes start", "stop", "uninstall", "ports --apache 8080", "auth on",
                           "auth set admin", "db-password", "backup"}) {
    const Captured r = RunWithoutRights(runnerctl + args, scratch);
    EXPECT_EQ(r.exitCode, 3) << args << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_TRUE(Contains(r.err, "needs administrator rights")) << args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
  }
  EXPECT_TRUE(Snapshot(root_) == before) << "a refused command changed the runtime";
  EXPECT_TRUE(Contains(State(kApacheService), "FAILED 1060"));

  for (const char* args : {"--help", "version", "status", "logs", "ports", "auth"}) {
    const Captured r = RunWithoutRights(runnerctl + args, scratch);
    EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.out << r.err;
    EXPECT_FALSE(Contains(r.err, "administrator")) << args << ": " << r.err;
  }
  const Captured ports = RunWithoutRights(runnerctl + "ports", scratch);
  EXPECT_TRUE(Contains(ports.out, "apache.port: " + std::to_string(apachePort_)))
      << "exit " << ports.exitCode << "\n"
      << ports.out << ports.err;
}

// A service of the same name registered from another runtime's folder is reinstalled from this one,
// once the user agrees; declined, it is left as it is and the start fails.
TEST_F(RunnerctlTest, AServiceRegisteredFromAnotherFolderIsReinstalledOnceTheUserAgrees) {
  SetPorts("off");
  const fs::path other = root_.parent_path() / "other" / "apache" / "bin";
  fs::create_directories(other);
  fs::copy_file(fs::path(STANDINS_DIR) / "httpd.exe", other / "httpd.exe");
  const std::string otherExe = win::Narrow((other / "httpd.exe").wstring());
  ASSERT_EQ(Exec("\"" + otherExe + "\" -k install -n " + kApacheService).exitCode, 0);
  const std::string qc = "sc qc " + std::string(kApacheService);

  const LaunchResult declined = Runnerctl("--no start");
  EXPECT_EQ(declined.exitCode, 1) << declined.out << declined.err;
  EXPECT_TRUE(Contains(declined.out, "服务安装路径不正确。是否重新安装？ [y/N] n")) << declined.out;
  EXPECT_TRUE(Contains(Exec(qc).out, otherExe)) << Exec(qc).out;

  const LaunchResult agreed = Runnerctl("--yes start");
  EXPECT_EQ(agreed.exitCode, 0) << agreed.out << agreed.err;
  EXPECT_TRUE(Contains(agreed.out, "服务安装路径不正确。")) << agreed.out;
  EXPECT_TRUE(Contains(Exec(qc).out, rt_ + "\\apache\\bin\\httpd.exe")) << Exec(qc).out;
  EXPECT_TRUE(Contains(State(kApacheService), "RUNNING"));
  EXPECT_TRUE(Listening(apachePort_));
}

// A server that takes a few seconds to start is asked again until it has settled, and counts as
// started once it runs.
TEST_F(RunnerctlTest, AServiceThatStaysStartingIsAskedUntilItSettles) {
  WriteFile(
      root_ / "runner" / "res" / "apache" / "conf" / "httpd.conf",
      "ServerRoot \"%APP_LOCATION%apache\"\r\nListen 127.0.0.1:%APACHE_PORT%\r\n# start-pending-ms 5000\r\n");
  SetPorts("off");
  const LaunchResult start = Runnerctl("--no start");
  EXPECT_EQ(start.exitCode, 0) << start.out << start.err;
  EXPECT_TRUE(Contains(start.out, "成功启动服务，端口号为：" + std::to_string(apachePort_))) << start.out;
  EXPECT_FALSE(Contains(start.out, "失败。")) << start.out;
  EXPECT_TRUE(Contains(State(kApacheService), "RUNNING"));
}

// A service the manager refuses to show is neither installed, repaired nor started: the user reads the
// refusal, and the status stays unknown.
TEST_F(RunnerctlTest, AServiceTheManagerRefusesIsReportedAndLeftAlone) {
  SetPorts("off");
  ::SetEnvironmentVariableW(L"RUNNER_TEST_SC_DENIED", win::Widen(kApacheService).c_str());
  const LaunchResult start = Runnerctl("--yes start");
  const LaunchResult status = Runnerctl("status");
  ::SetEnvironmentVariableW(L"RUNNER_TEST_SC_DENIED", nullptr);
  EXPECT_EQ(start.exitCode, 1) << start.out << start.err;
  EXPECT_TRUE(Contains(start.out, "服务管理拒绝了对服务 vavireri 的访问：")) << start.out;
  EXPECT_TRUE(Contains(start.out, "启动失败，请稍后重试。")) << start.out;
  EXPECT_FALSE(Contains(start.out, "服务安装路径不正确")) << start.out;
  EXPECT_FALSE(Contains(start.out, "正在安装服务")) << start.out;
  EXPECT_TRUE(Contains(status.out, "\napache.status: unknown\n")) << status.out;
  EXPECT_TRUE(Contains(State(kApacheService), "FAILED 1060")) << "nothing was installed";
  EXPECT_TRUE(Contains(State(kMysqlService), "FAILED 1060")) << "MySQL is not touched without Apache";
}

}  // namespace
}  // namespace runner
