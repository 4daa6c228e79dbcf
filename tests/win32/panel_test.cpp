// The panel itself under Wine, on the windows platform plugin and a virtual display: its windows wired
// to the machine the way runner.exe wires them (the real launcher, Wine's service manager, the stand-in
// server programs of tools/win32), the start button pressed, both services found running and the
// window in its running state, then the stop button. The only difference from runner.exe is where the
// runtime is: a folder of the test's own, named as the executable's.
// The system headers in the order Windows needs: winsock2.h before windows.h, windows.h first.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/context.h"
#include "fakes.h"
#include "gui/main_form.h"
#include "gui/qt_platform.h"
#include "native/host.h"
#include "native_win.h"
#include "platform/win32/win_platform.h"
#include "sys/win32/win_util.h"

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

// Any message box or dialog that opens while the panel works is noted and closed: a question the test
// did not expect fails it instead of waiting for ever.
class DialogWatch {
 public:
  DialogWatch() {
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      auto* box = qobject_cast<QMessageBox*>(modal);
      seen.push_back(box ? box->text().toStdString() : modal->windowTitle().toStdString());
      modal->close();
    });
    timer_.start();
  }
  std::vector<std::string> seen;

 private:
  QTimer timer_;
};

class PanelUnderWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::InstallTestScInSystemFolder(STANDINS_DIR); }

  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    std::random_device rd;
    // The install-path check allows letters, digits, "_", "\" and ":" only.
    root_ = fs::path(temp) / ("panel_" + std::to_string(rd() % 1000000000u)) / "rt";
    fs::create_directories(root_);
    rt_ = win::Narrow(root_.wstring());
    LayOut();
    RemoveServices();
    apachePort_ = testing::FreeLoopbackPort();
    mysqlPort_ = testing::FreeLoopbackPort();
    ASSERT_GT(apachePort_, 0);
    ASSERT_GT(mysqlPort_, 0);
    ASSERT_NE(apachePort_, mysqlPort_);
    // The ports are settings of the runtime; runnerctl writes them as the port dialog would.
    const LaunchResult ports =
        Exec("\"" + rt_ + "\\runnerctl.exe\" ports --apache " + std::to_string(apachePort_) + " --mysql " +
             std::to_string(mysqlPort_) + " --auto off");
    ASSERT_EQ(ports.exitCode, 0) << ports.out << ports.err;
  }

  void TearDown() override {
    RemoveServices();
    std::error_code ec;
    fs::remove_all(root_.parent_path(), ec);
  }

  void RemoveServices() {
    for (const char* name : {kApacheService, kMysqlService}) {
      Exec(std::string("net stop ") + name);
      Exec(std::string("sc delete ") + name);
    }
  }

  // The runtime of runner.exe: the stand-in servers in the servers' places, runnerctl beside the panel,
  // one-line templates, and a product whose database password is strong (a start asks nothing).
  void LayOut() {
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
              "<?php\r\n$config->db->port     = '3306';\r\n$config->db->password = 'Vq7#pLx2!mZr';\r\n");
  }

  LaunchResult Exec(const std::string& commandLine) {
    LaunchRequest request;
    request.commandLine = commandLine;
    request.workingDirectory = rt_ + "\\";
    return launcher_.Run(request);
  }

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
};

TEST_F(PanelUnderWine, StartsBothServicesShowsTheRunningStateAndStops) {
  // Wired as src/app/main.cpp wires runner.exe.
  Host host;
  QtPrompter prompter;
  QtShell shell(host.SystemShell());
  QtPump pump;
  Context ctx;
  host.Wire(ctx);
  ctx.exePath = rt_ + "\\runner.exe";
  ctx.sv.prompter = &prompter;
  ctx.sv.shell = &shell;
  ctx.sv.console = &host.Console();
  ctx.sv.pump = &pump;
  DialogWatch dialogs;

  TMainForm form(ctx);
  form.Open();
  prompter.SetParent(&form);
  ASSERT_FALSE(form.QuitRequested()) << form.MemoMessager->toPlainText().toStdString();
  form.CenterOnScreen();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(form.ButtonRun->isEnabled());
  EXPECT_FALSE(form.ButtonStop->isEnabled());

  QTest::mouseClick(form.ButtonRun, Qt::LeftButton);
  const std::string memo = form.MemoMessager->toPlainText().toStdString();
  EXPECT_TRUE(Contains(State(kApacheService), "RUNNING")) << memo;
  EXPECT_TRUE(Contains(State(kMysqlService), "RUNNING")) << memo;
  EXPECT_TRUE(Listening(apachePort_));
  EXPECT_TRUE(Listening(mysqlPort_));
  EXPECT_TRUE(Contains(memo, "成功启动服务，端口号为：" + std::to_string(apachePort_))) << memo;
  EXPECT_TRUE(Contains(memo, "成功启动服务，端口号为：" + std::to_string(mysqlPort_))) << memo;
  // The running state: nothing to start, the product to visit, the services to stop.
  EXPECT_FALSE(form.ButtonRun->isEnabled());
  EXPECT_TRUE(form.ButtonVisit->isEnabled());
  EXPECT_TRUE(form.ButtonStop->isEnabled());

  QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
  EXPECT_TRUE(Contains(State(kApacheService), "STOPPED"));
  EXPECT_TRUE(Contains(State(kMysqlService), "STOPPED"));
  EXPECT_FALSE(Listening(apachePort_));
  EXPECT_FALSE(Listening(mysqlPort_));
  EXPECT_TRUE(form.ButtonRun->isEnabled());
  EXPECT_FALSE(form.ButtonStop->isEnabled());

  form.close();
  EXPECT_TRUE(dialogs.seen.empty()) << "a dialog opened: " << dialogs.seen.front();
}

}  // namespace
}  // namespace runner

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
