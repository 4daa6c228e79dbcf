#pragma once
// A runtime of a test's own under Wine, as runner.exe and runnerctl.exe find theirs: the stand-in
// server programs of tools/win32 in the servers' places, runnerctl beside them, one-line templates and
// a product; in a fresh folder of the temporary folder, with both services removed before and after.
// The including test defines RUNNERCTL_PATH and STANDINS_DIR.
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

#include "fakes.h"
#include "native_win.h"
#include "platform/win32/win_platform.h"
#include "sys/win32/win_util.h"

namespace runner::testing {

namespace fs = std::filesystem;

inline constexpr const char* kApacheService = "vavireri";
inline constexpr const char* kMysqlService = "vozuzev";

inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class WineRuntimeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallTestScInSystemFolder(STANDINS_DIR); }

  // The runtime in a folder named after prefix, whose product's database password is dbPassword, and
  // two free loopback ports for it (not yet its settings).
  void LayOutRuntime(const std::string& prefix, const std::string& dbPassword) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    std::random_device rd;
    // The install-path check allows letters, digits, "_", "\" and ":" only.
    root_ = fs::path(temp) / (prefix + std::to_string(rd() % 1000000000u)) / "rt";
    fs::create_directories(root_);
    rt_ = win::Narrow(root_.wstring());
    LayOut(dbPassword);
    RemoveServices();
    apachePort_ = FreeLoopbackPort();
    mysqlPort_ = FreeLoopbackPort();
    ASSERT_GT(apachePort_, 0);
    ASSERT_GT(mysqlPort_, 0);
    ASSERT_NE(apachePort_, mysqlPort_);
  }

  void TearDown() override {
    if (root_.empty()) return;
    RemoveServices();
    std::error_code ec;
    fs::remove_all(root_.parent_path(), ec);
  }

  // Stops and deletes both services, whatever state a failed test left them in.
  void RemoveServices() {
    for (const char* name : {kApacheService, kMysqlService}) {
      Exec(std::string("net stop ") + name);
      Exec(std::string("sc delete ") + name);
    }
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
    return std::string(Exec(std::string("sc query ") + service).out.View());
  }

  bool Listening(int port) { return prober_.Connect(port) == ProbeResult::Accepted; }

  fs::path root_;
  std::string rt_;
  int apachePort_ = 0;
  int mysqlPort_ = 0;
  WinLauncher launcher_;
  WinsockPortProber prober_;

 private:
  void LayOut(const std::string& dbPassword) {
    const fs::path standins = STANDINS_DIR;
    fs::copy_file(RUNNERCTL_PATH, root_ / "runnerctl.exe");
    for (const char* folder : {"apache\\bin", "mysql\\bin", "php"}) fs::create_directories(root_ / folder);
    fs::copy_file(standins / "httpd.exe", root_ / "apache" / "bin" / "httpd.exe");
    fs::copy_file(standins / "htpasswd.exe", root_ / "apache" / "bin" / "htpasswd.exe");
    fs::copy_file(standins / "mysqld.exe", root_ / "mysql" / "bin" / "mysqld.exe");
    fs::copy_file(standins / "mysql.exe", root_ / "mysql" / "bin" / "mysql.exe");
    fs::copy_file(standins / "php.exe", root_ / "php" / "php.exe");
    WriteFile(root_ / "runner" / "config.ini",
              "[debug]\r\nmode=0\r\n[product]\r\nid=quarno\r\ntitle=Quarno\r\nmain=index.php\r\n");
    WriteFile(root_ / "runner" / "languages" / "zh_cn.ini", "; the built-in texts serve\r\n");
    WriteFile(root_ / "runner" / "vc_detector_x64.bat", "@echo INSTALLED\r\n");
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
    WriteFile(
        root_ / "quarno" / "config" / "my.php",
        "<?php\r\n$config->db->port     = '3306';\r\n$config->db->password = '" + dbPassword + "';\r\n");
  }
};

}  // namespace runner::testing
