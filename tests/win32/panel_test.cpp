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
#include <string>
#include <vector>

#include "core/base/context.h"
#include "gui/main_form.h"
#include "gui/qt_platform.h"
#include "native/host.h"
#include "wine_runtime.h"

namespace runner {
namespace {

using testing::Contains;
using testing::kApacheService;
using testing::kMysqlService;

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

// The runtime of runner.exe, whose product's database password is strong (a start asks nothing).
class PanelUnderWine : public testing::WineRuntimeTest {
 protected:
  void SetUp() override {
    LayOutRuntime("panel_", "Vq7#pLx2!mZr");
    if (HasFatalFailure()) return;
    // The ports are settings of the runtime; runnerctl writes them as the port dialog would.
    const LaunchResult ports = Runnerctl("ports --apache " + std::to_string(apachePort_) + " --mysql " +
                                         std::to_string(mysqlPort_) + " --auto off");
    ASSERT_EQ(ports.exitCode, 0) << ports.out << ports.err;
  }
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
