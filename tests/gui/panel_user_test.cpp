// The panel in a user's hands: input during a long action, Qt's own texts in the panel's language,
// addresses that cannot be opened, the database password box, the access row and the services
// listing, why a start failed, and the state at a glance in the status bar and the tray.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <fstream>
#include <functional>

#include "gui/qt_platform.h"
#include "gui_fixture.h"
#include "platform/posix/posix_platform.h"
#include "runner_version.h"

namespace runner::testing {
namespace {

// Pauses that take no time but let the window pump, as the real ones do; onPause runs at each. Its
// steady clock is the sum of the pauses.
class PumpingSleeper : public Sleeper {
 public:
  void Sleep(int ms, const std::function<void()>& idle) override {
    pauses.push_back(ms);
    nowMs += ms;
    if (onPause) onPause();
    if (idle) idle();
  }
  std::int64_t SteadyMs() override { return nowMs; }
  std::function<void()> onPause;
  std::vector<int> pauses;
  std::int64_t nowMs = 0;
};

class PanelUserTest : public PanelTest {
 protected:
  void SetUp() override {
    ctx.sv.pump = &pump;
    ctx.sv.sleeper = &sleeper;
  }
  // Apache and MySQL stopped at start-up, each running after its "net start".
  void StoppedThenStartable() {
    Services({Down(kApache), Down(kApache), Up(kApache)}, {Down(kMysql), Down(kMysql), Up(kMysql)});
  }
  std::string Status() const {
    return Text(form->statusApache->text()) + " | " + Text(form->statusMysql->text()) + " | " +
           Text(form->statusAddress->text()) + (form->statusBusy->isVisible() ? " | busy" : "");
  }
  bool Ran(const std::string& prefix) const {
    for (const std::string& line : rt.launcher.CommandLines())
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }

  QtPump pump;
  PumpingSleeper sleeper;
};

void PostClick(QWidget* widget) {
  const QPointF at = QRectF(widget->rect()).center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QCoreApplication::postEvent(
        widget,
        new QMouseEvent(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
  }
}

// Clicks, a shortcut and a menu command made while a start runs are dropped: nothing acts during the
// start, and nothing is delivered afterwards to the buttons the start has just enabled.
TEST_F(PanelUserTest, InputDuringAStartIsDroppedNotReplayed) {
  // Both services take a moment to come up after their "net start": the start waits for them.
  Services({Down(kApache), Down(kApache), ScQuery(kApache, ScState::StartPending), Up(kApache)},
           {Down(kMysql), Down(kMysql), ScQuery(kMysql, ScState::StartPending), Up(kMysql)});
  Create();
  form->show();
  bool clicked = false;
  sleeper.onPause = [&] {
    if (clicked) return;
    clicked = true;
    // Arrives while the window pumps, as the user's input does.
    QTimer::singleShot(0, form.get(), [&] {
      QTest::mouseClick(form->ButtonQnOffical, Qt::LeftButton);     // enabled all along
      QTest::keyClick(form.get(), Qt::Key_U, Qt::ControlModifier);  // remove the services
      QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);  // questions page
      PostClick(form->ButtonStop);
      PostClick(form->ButtonVisit);
    });
  };
  form->ButtonRun->click();
  ASSERT_TRUE(clicked);
  EXPECT_EQ(Text(form->ButtonStop->text()), "停止");
  QApplication::processEvents();
  QApplication::processEvents();

  EXPECT_TRUE(rt.shell.urls.empty()) << rt.shell.urls.front();
  EXPECT_FALSE(Ran("net stop")) << "the stop clicked during the start stopped the services";
  EXPECT_FALSE(Ran("sc delete"));
  EXPECT_TRUE(form->ButtonStop->isEnabled());

  // Once the start has ended the same click acts at once.
  QTest::mouseClick(form->ButtonQnOffical, Qt::LeftButton);
  EXPECT_EQ(rt.shell.urls.size(), 1u);
}

TEST_F(PanelUserTest, StandardButtonsAndContextMenusSpeakThePanelsLanguage) {
  rt.Write("runner/languages/en.ini", "[menu]\r\nexit=Exit\r\n");
  Create();
  form->show();
  auto buttons = [] {
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    return Text(box.button(QDialogButtonBox::Ok)->text()) + "/" +
           Text(box.button(QDialogButtonBox::Cancel)->text());
  };
  auto memoMenu = [this] {
    std::unique_ptr<QMenu> menu(form->MemoMessager->createStandardContextMenu());
    return Captions(menu->actions());
  };
  EXPECT_EQ(buttons(), "确定/取消");
  EXPECT_THAT(memoMenu(), ::testing::Contains(::testing::StartsWith("复制")));
  form->MenuItemEn->trigger();
  EXPECT_EQ(buttons(), "OK/Cancel");
  EXPECT_THAT(memoMenu(), ::testing::Contains(::testing::StartsWith("Copy")));
  form->MenuItemZhcn->trigger();
  EXPECT_EQ(buttons(), "确定/取消");
}

// An address that cannot be opened: a box names it with the password masked, and nothing with the
// password reaches standard error (xdg-open prints the address when it finds no handler).
TEST_F(PanelUserTest, AnAddressWithoutABrowserIsNamedMaskedAndNeverPrinted) {
  rt.Write("bin/xdg-open",
           "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
  std::filesystem::permissions(rt.root / "bin/xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (rt.Path("bin") + ":/usr/bin:/bin").c_str(), 1);
  XdgShell addresses;
  QtShell shell(addresses);
  ctx.sv.shell = &shell;
  Create();
  form->show();
  const std::string password = ctx.UserConfiguration.ApacheAuthPassword;
  ASSERT_FALSE(password.empty());

  const std::string errFile = rt.Path("stderr.txt");
  const int saved = ::dup(2);
  const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 2);
  form->ButtonVisit->click();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(fd);
  ::close(saved);
  ::setenv("PATH", path.c_str(), 1);

  EXPECT_EQ(rt.prompter.messages, std::vector<std::string>{"无法打开：http://quarno:******@127.0.0.1:80/"});
  EXPECT_EQ(rt.Read("stderr.txt").find(password), std::string::npos) << rt.Read("stderr.txt");
  EXPECT_FALSE(MemoHas(password));
}

TEST_F(PanelUserTest, AnEmptyDatabasePasswordIsRefusedAndAChangeIsReported) {
  rt.prompter.textAnswers = {""};
  Create();
  form->MenuItemConfirmMysqlPassword->trigger();
  EXPECT_EQ(rt.prompter.messages, std::vector<std::string>{"数据库密码不能为空，密码没有更改。"});
  EXPECT_FALSE(Ran(ctx.MysqlConfig.ClientExe + " "));

  rt.prompter.textAnswers = {"N3w_Password"};
  form->MenuItemConfirmMysqlPassword->trigger();
  EXPECT_TRUE(MemoHas("数据库密码已更改。"));
  EXPECT_FALSE(MemoHas("N3w_Password"));
}

// The English wait, longer than the bar leaves it at the designed width, is cut in its middle: what it
// shows fits, the seconds it counts stay in sight, and its tooltip holds the whole sentence.
TEST_F(PanelUserTest, AWaitTooLongForTheBarKeepsItsSecondsInSight) {
  std::ifstream in(std::string(RUNNER_SOURCE_DIR) + "/runtime/runner/languages/en.ini", std::ios::binary);
  rt.Write("runner/languages/en.ini", std::string(std::istreambuf_iterator<char>(in), {}));
  Create();
  form->show();
  form->MenuItemEn->trigger();
  ctx.run.state = RunState::Starting;
  ctx.run.busyService = kMysql;
  ctx.run.wait = {WaitKind::Answer, kMysql, 24181, ctx.sv.sleeper->SteadyMs() - 12000};
  ctx.RunStatusChanged();
  QApplication::processEvents();

  const std::string whole = "Waiting for MySQL to answer on port 24181… 12 s";
  EXPECT_EQ(Text(form->statusWait->text()), whole);
  EXPECT_EQ(Text(form->statusWait->toolTip()), whole);
  const QString shown = form->statusWait->ShownText();
  EXPECT_TRUE(shown.endsWith(" 12 s")) << Text(shown);
  EXPECT_LE(form->statusWait->fontMetrics().horizontalAdvance(shown),
            form->statusWait->contentsRect().width());
  EXPECT_LE(form->statusWait->geometry().right(), form->statusBar()->width());
}

TEST_F(PanelUserTest, TheShippedEnglishAccessRowFitsOneRowAtTheDefaultSize) {
  std::ifstream in(std::string(RUNNER_SOURCE_DIR) + "/runtime/runner/languages/en.ini", std::ios::binary);
  rt.Write("runner/languages/en.ini", std::string(std::istreambuf_iterator<char>(in), {}));
  Create();
  form->show();
  form->MenuItemEn->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Text(form->copyAuthPassword->text()), "Copy password");
  EXPECT_EQ(form->FlowPanel1->height(), 32) << "one row";
  for (QWidget* w : std::initializer_list<QWidget*>{form->apacheAuthToggle, form->apacheAuthLabel,
                                                    form->apacheAuthChangeBtn, form->copyAuthPassword}) {
    EXPECT_TRUE(form->FlowPanel1->rect().contains(w->geometry())) << Text(w->objectName());
    EXPECT_GE(w->width(), w->sizeHint().width()) << Text(w->objectName());
  }
}

TEST_F(PanelUserTest, TheLinksOfTheAccessRowWorkFromTheKeyboard) {
  QtShell shell(rt.shell);
  ctx.sv.shell = &shell;
  Create();
  form->show();
  for (ClickLabel* link : {form->apacheAuthChangeBtn, form->copyAuthPassword}) {
    EXPECT_TRUE(link->focusPolicy() & Qt::TabFocus) << Text(link->objectName());
  }
  QApplication::setActiveWindow(form.get());
  QGuiApplication::clipboard()->clear();
  form->copyAuthPassword->setFocus();
  QTest::keyClick(form->copyAuthPassword, Qt::Key_Space);
  EXPECT_EQ(Text(QGuiApplication::clipboard()->text()), ctx.UserConfiguration.ApacheAuthPassword);
  EXPECT_EQ(Text(form->copyAuthPassword->text()), "已复制");
  form->apacheAuthChangeBtn->setFocus();  // the focus moving on counts as leaving
  EXPECT_EQ(Text(form->copyAuthPassword->text()), "复制密码");

  bool shown = false;
  QTimer::singleShot(0, authDialog, [&] {
    shown = authDialog->isVisible();
    authDialog->reject();
  });
  QTest::keyClick(form->apacheAuthChangeBtn, Qt::Key_Return);
  EXPECT_TRUE(shown);
}

// The listing asks for the system's fixed-pitch font (whichever font the machine then gives for it);
// the other lines keep the panel's own (on a machine whose fixed-pitch font is the panel's, the two are
// one font).
TEST_F(PanelUserTest, TheServicesListingIsShownInAFixedPitchFont) {
  rt.launcher.Script("sc query", {ScQuery("vavireri", ScState::Running)});
  Create();
  form->MenuItemViewService->trigger();
  const QTextDocument* doc = form->MemoMessager->document();
  const QTextBlock listing = doc->findBlock(doc->toPlainText().indexOf("        STATE"));
  ASSERT_TRUE(listing.isValid());
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QFont listingFont = listing.begin().fragment().charFormat().font();
  EXPECT_EQ(listingFont.family(), fixed.family());
  EXPECT_EQ(listingFont.pixelSize(), form->MemoMessager->font().pixelSize());
  const QTextBlock version = doc->findBlock(doc->toPlainText().indexOf("控制面板"));
  const QFont versionFont = version.begin().fragment().charFormat().font();
  EXPECT_EQ(versionFont.family(), form->MemoMessager->font().family()) << "the other lines keep theirs";
  EXPECT_EQ(versionFont.pixelSize(), form->MemoMessager->font().pixelSize());
}

class FixedOwners : public PortOwnerFinder {
 public:
  std::optional<PortHolder> FindListener(int) override { return PortHolder{4321, "nginx"}; }
};

// The status bar and the tray through a failed start (a program holds Apache's port), a good start
// and a stop.
TEST_F(PanelUserTest, TheStateAtAGlanceThroughAFailedStartAGoodStartAndAStop) {
  FixedOwners owners;
  ctx.sv.portOwners = &owners;
  Services({Down(kApache)}, {Down(kMysql)});
  Create();
  form->show();
  EXPECT_EQ(Status(), "Apache（80）：已停止 | MySQL（3306）：已停止 | ");
  // What the window shows each time the core says the state changed.
  std::vector<std::string> during;
  // (After the window's own observer, which has just redrawn it.)
  const auto watch = ctx.runStatusChanged.Connect([&] { during.push_back(Status()); });

  form->ButtonRun->click();
  ASSERT_GE(during.size(), 2u);
  EXPECT_EQ(during[0], "Apache（80）：已停止 | MySQL（3306）：已停止 |  | busy") << "the start has begun";
  EXPECT_EQ(during[1], "Apache（80）：正在启动 | MySQL（3306）：已停止 |  | busy");
  EXPECT_EQ(Status(), "Apache（80）：启动失败 | MySQL（3306）：已停止 | ");
  EXPECT_TRUE(
      MemoHas("失败。\n端口 80 已被程序 nginx（进程号 4321）占用。\n请在“服务 > 配置端口”中换一个端口"));
  EXPECT_TRUE(form->trayStart->isEnabled());
  EXPECT_FALSE(form->trayStop->isEnabled());

  Services({Down(kApache), Up(kApache)}, {Down(kMysql), Up(kMysql)});
  form->trayStart->trigger();
  EXPECT_EQ(Status(),
            "Apache（80）：运行中 | MySQL（3306）：运行中 | <a href=\"http://127.0.0.1:80/\">"
            "http://127.0.0.1:80/</a>");
  EXPECT_EQ(Text(form->TrayIcon1->toolTip()),
            std::string("Quarno集成运行环境 ") + kRunnerVersion +
                "\nApache（80）：运行中\nMySQL（3306）：运行中\nhttp://127.0.0.1:80/");
  EXPECT_FALSE(form->trayStart->isEnabled());
  EXPECT_TRUE(form->trayVisit->isEnabled());
  emit form->statusAddress->linkActivated("http://127.0.0.1:80/");
  EXPECT_EQ(rt.shell.urls.back().rfind("http://quarno:", 0), 0u) << "the visit, with the account";

  Services({Up(kApache), Down(kApache)}, {Up(kMysql), Down(kMysql)});
  during.clear();
  form->trayStop->trigger();
  ASSERT_GE(during.size(), 2u);
  EXPECT_EQ(during[1], "Apache（80）：正在停止 | MySQL（3306）：运行中 |  | busy");
  EXPECT_EQ(Status(), "Apache（80）：已停止 | MySQL（3306）：已停止 | ");
  EXPECT_EQ(Caption(form->trayStart->text()), "启动Quarno");
}

TEST_F(PanelUserTest, ReopeningWhileRunningSaysWhereTheProductIs) {
  Create();
  EXPECT_TRUE(
      MemoHas("Quarno正在运行，点击“访问”按钮来使用。\n你也可以直接在浏览器访问：http://127.0.0.1:80/"));
  EXPECT_EQ(Text(form->statusAddress->text()), "<a href=\"http://127.0.0.1:80/\">http://127.0.0.1:80/</a>");
}

}  // namespace
}  // namespace runner::testing
