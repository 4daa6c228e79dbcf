// runnerctl.exe against the Windows service manager (Wine's here): a runtime of its own with the
// stand-in server programs, the services installed, started, found listening on their ports, moved
// off a busy port, stopped and removed. The service names are the system's own (vavireri, vozuzev):
// the test run has a Wine prefix of its own, and every test removes both services before and after.
// The system headers in the order Windows needs: winsock2.h before windows.h, windows.h first.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "core/util/text.h"
#include "fakes.h"
#include "platform/win32/win_platform.h"
#include "platform/win32/win_util.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

constexpr const char* kApacheService = "vavireri";
constexpr const char* kMysqlService = "vozuzev";

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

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

class RunnerctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    std::random_device rd;
    // The install-path check allows letters, digits, "_", "\" and ":" only.
    root_ = fs::path(temp) / ("runnerctl_" + std::to_string(rd() % 1000000000u)) / "rt";
    fs::create_directories(root_);
    rt_ = win::Narrow(root_.wstring());
    LayOut();
    RemoveServices();
    apachePort_ = testing::FreeLoopbackPort();
    mysqlPort_ = testing::FreeLoopbackPort();
    ASSERT_GT(apachePort_, 0);
    ASSERT_GT(mysqlPort_, 0);
    ASSERT_NE(apachePort_, mysqlPort_);
  }

  void TearDown() override {
    RemoveServices();
    std::error_code ec;
    fs::remove_all(root_.parent_path(), ec);
  }

  // Stops and deletes both services, whatever state a failed test left them in.
  void RemoveServices() {
    for (const char* name : {kApacheService, kMysqlService}) {
      Exec(std::string("net stop ") + name);
      Exec("\"" + rt_ + "\\sc.exe\" delete " + name);
    }
  }

  void LayOut() {
    const fs::path standins = STANDINS_DIR;
    fs::copy_file(RUNNERCTL_PATH, root_ / "runnerctl.exe");
    fs::copy_file(standins / "sc.exe", root_ / "sc.exe");
    fs::create_directories(root_ / "apache" / "bin");
    fs::create_directories(root_ / "mysql" / "bin");
    fs::create_directories(root_ / "php");
    fs::copy_file(standins / "httpd.exe", root_ / "apache" / "bin" / "httpd.exe");
    fs::copy_file(standins / "htpasswd.exe", root_ / "apache" / "bin" / "htpasswd.exe");
    fs::copy_file(standins / "mysqld.exe", root_ / "mysql" / "bin" / "mysqld.exe");
    fs::copy_file(standins / "mysql.exe", root_ / "mysql" / "bin" / "mysql.exe");
    fs::copy_file(standins / "php.exe", root_ / "php" / "php.exe");
    WriteFile(root_ / "runner" / "config.ini",
              "[debug]\r\nmode=0\r\n[product]\r\nid=quarno\r\ntitle=Quarno\r\nmain=index.php\r\n");
    WriteFile(root_ / "runner" / "languages" / "zh_cn.ini", "; the built-in texts serve\r\n");
    WriteFile(root_ / "runner" / "vc_detector_x86.bat", "@echo INSTALLED\r\n");
    WriteFile(root_ / "runner" / "res" / "apache" / "conf" / "httpd.conf",
              "ServerRoot \"%APP_LOCATION%apache\"\r\nListen 127.0.0.1:%APACHE_PORT%\r\n");
    WriteFile(root_ / "runner" / "res" / "mysql" / "my.ini", "[mysqld]\r\nport=%MYSQL_PORT%\r\n");
    WriteFile(root_ / "runner" / "res" / "php" / "php.ini", "[PHP]\r\n");
    for (const char* name : {"adminer", "htdocs", "default"}) {
      WriteFile(root_ / "runner" / "res" / "qnaccess" / (std::string(name) + ".qnaccess"),
                "%AUTH_CONFIG%\r\n");
    }
    for (const char* folder :
         {"apache\\conf", "apache\\logs", "mysql", "php\\logs", "htdocs", "adminer", "quarno\\www"}) {
      fs::create_directories(root_ / folder);
    }
    WriteFile(root_ / "quarno" / "VERSION", "12.3\r\n");
    WriteFile(root_ / "quarno" / "config" / "my.php",
              "<?php\r\n$config->db->port     = '3306';\r\n$config->db->password = '907315';\r\n");
  }

  // A command line run the panel's way, in the runtime's folder.
  LaunchResult Exec(const std::string& commandLine) {
    LaunchRequest request;
    request.commandLine = commandLine;
    request.workingDirectory = rt_ + "\\";
    return launcher_.Run(request);
  }

  LaunchResult Runnerctl(const std::string& args) { return Exec("\"" + rt_ + "\\runnerctl.exe\" " + args); }

  std::string State(const char* service) {
    return std::string(Exec("\"" + rt_ + "\\sc.exe\" query " + service).out.View());
  }

  bool Listening(int port) { return prober_.Connect(port) == ProbeResult::Accepted; }

  void SetPorts(const std::string& autoChange) {
    const LaunchResult r = Runnerctl("ports --apache " + std::to_string(apachePort_) + " --mysql " +
                                     std::to_string(mysqlPort_) + " --auto " + autoChange);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  fs::path root_;
  std::string rt_;
  int apachePort_ = 0;
  int mysqlPort_ = 0;
  WinLauncher launcher_;
  WinsockPortProber prober_;
};

TEST_F(RunnerctlTest, ServicesAreInstalledStartedReportedStoppedAndRemoved) {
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
  const std::string qc(Exec("\"" + rt_ + "\\sc.exe\" qc " + kApacheService).out.View());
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

}  // namespace
}  // namespace runner
