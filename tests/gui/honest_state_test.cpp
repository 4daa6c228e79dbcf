// The panel tells the truth in every state: a half-started stack can be stopped, a port saved while a
// server runs is shown once it applies, a failed start gets the advice that matches its cause, the
// database password box refuses what the panel would then call weak, and the window's smaller
// habits (its fit on the screen, the status bar's address, a close during a start, the Tab stops, the
// removal question, the tray icon).
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <fstream>
#include <functional>

#include "core/dbpassword/mysql_password.h"
#include "gui/app_icon.h"
#include "gui/qt_platform.h"
#include "gui_fixture.h"
#include "tcp_catcher.h"

namespace runner::testing {
namespace {

// Pauses that take no time but let the window pump, as the real ones do; onPause runs at each.
class PumpingSleeper : public Sleeper {
 public:
  void Sleep(int ms, const std::function<void()>& idle) override {
    nowMs += ms;
    if (onPause) onPause();
    if (idle) idle();
  }
  std::int64_t SteadyMs() override { return nowMs; }
  std::function<void()> onPause;
  std::int64_t nowMs = 0;  // the sum of the pauses
};

class FixedOwners : public PortOwnerFinder {
 public:
  std::optional<PortHolder> FindListener(int) override { return holder; }
  std::optional<PortHolder> holder;
};

class HonestStateTest : public PanelTest {
 protected:
  void SetUp() override {
    ctx.sv.pump = &pump;
    ctx.sv.sleeper = &sleeper;
    ctx.sv.portOwners = &owners;
  }
  std::string Status() const {
    return Text(form->statusApache->text()) + " | " + Text(form->statusMysql->text()) + " | " +
           Text(form->statusAddress->Address());
  }
  // How often a command line starting with prefix ran.
  int Runs(const std::string& prefix) const {
    const std::vector<std::string> lines = rt.launcher.CommandLines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  // What the buttons offer: "run", "visit" and "stop" for the enabled ones.
  std::string Offered() const {
    std::string out;
    for (const auto& [button, name] :
         {std::pair{form->ButtonRun, "run"}, std::pair{form->ButtonVisit, "visit"},
          std::pair{form->ButtonStop, "stop"}}) {
      if (button->isEnabled()) out += (out.empty() ? "" : " ") + std::string(name);
    }
    return out;
  }

  QtPump pump;
  PumpingSleeper sleeper;
  FixedOwners owners;
};

// MySQL fails to start while Apache comes up: the stop is offered in the window and the tray, stops
// what runs, and the close says the running one stays up. A panel opened on such a stack offers it too.
TEST_F(HonestStateTest, AHalfStartedStackCanBeStopped) {
  Services({Down(kApache), Down(kApache), Up(kApache)}, {Down(kMysql)});
  Create();
  form->show();
  form->ButtonRun->click();
  EXPECT_EQ(Status(), "Apache（80）：运行中 | MySQL（3306）：启动失败 | ");
  EXPECT_EQ(Offered(), "run stop");
  EXPECT_EQ(Text(form->ButtonStop->text()), "停止");
  EXPECT_TRUE(form->trayStop->isEnabled());
  EXPECT_TRUE(form->trayStart->isEnabled());

  Services({Up(kApache), Down(kApache)}, {Down(kMysql)});
  form->ButtonStop->click();
  EXPECT_EQ(Runs("net stop vavireri"), 1);
  EXPECT_EQ(Runs("net stop vozuzev"), 0);
  EXPECT_EQ(Status(), "Apache（80）：已停止 | MySQL（3306）：已停止 | ");
  EXPECT_EQ(Offered(), "run");
  EXPECT_EQ(Text(form->ButtonStop->text()), "已停止");

  Panel reopened;
  reopened.Services({Up(kApache)}, {Down(kMysql)});
  reopened.Create();
  EXPECT_EQ(Text(reopened.form->statusApache->text()), "Apache（80）：运行中");
  EXPECT_TRUE(reopened.form->ButtonStop->isEnabled());
  EXPECT_TRUE(reopened.form->trayStop->isEnabled());
  reopened.form->close();
  EXPECT_EQ(reopened.rt.prompter.messages,
            std::vector<std::string>{
                "退出后 Apache 会在后台继续运行（MySQL 没有运行），要停止它请重新打开此程序进行操作。"});
}

// MySQL's service runs but its server never answers: the start calls it failed, and so does every look
// afterwards, in this panel and in one opened afresh, until the server answers; a server that has
// answered is not asked again at each look.
TEST_F(HonestStateTest, AServerThatNeverAnsweredIsNotRunningForAnyLook) {
  Services({Down(kApache), Down(kApache), Up(kApache)}, {Down(kMysql), Down(kMysql), Up(kMysql)});
  rt.prober.silent = {3306};
  Create();
  form->show();
  form->ButtonRun->click();
  EXPECT_EQ(Status(), "Apache（80）：运行中 | MySQL（3306）：启动失败 | ");
  form->Reread();
  EXPECT_EQ(Status(), "Apache（80）：运行中 | MySQL（3306）：启动失败 | ");
  EXPECT_EQ(Offered(), "run stop");

  Panel fresh;
  fresh.rt.prober.silent = {3306};
  fresh.Create();
  EXPECT_EQ(Text(fresh.form->statusMysql->text()), "MySQL（3306）：启动失败");
  EXPECT_FALSE(fresh.form->ButtonVisit->isEnabled());
  EXPECT_TRUE(fresh.form->ButtonRun->isEnabled()) << "a start is offered to mend it";
  EXPECT_TRUE(fresh.form->ButtonStop->isEnabled());

  // The server answers at last: the next look of each shows it running.
  rt.prober.silent.clear();
  fresh.rt.prober.silent.clear();
  form->Reread();
  fresh.form->Reread();
  EXPECT_EQ(Status(), "Apache（80）：运行中 | MySQL（3306）：运行中 | http://127.0.0.1:80/");
  EXPECT_EQ(Offered(), "visit stop");
  EXPECT_EQ(Text(fresh.form->statusMysql->text()), "MySQL（3306）：运行中");
  EXPECT_TRUE(fresh.form->ButtonVisit->isEnabled());
  const std::size_t asked = rt.prober.asked.size();
  form->Reread();
  EXPECT_EQ(rt.prober.asked.size(), asked);
}

// While another process of the runtime is starting (runnerctl start beside the panel), a service that
// runs whose server has not answered yet is coming up, at the panel's opening and at each look; once
// that start is over without an answer it is a failed start, a new start makes it coming up again, and
// once the server answers it is running.
TEST_F(HonestStateTest, AServerNotAnsweredYetWhileAnotherProcessStartsItIsStartingNotFailed) {
  const std::unique_ptr<FileLocker> locker = SystemFileLocker();
  ctx.sv.locker = locker.get();
  const std::unique_ptr<FileLocker> elsewhere = SystemFileLocker();
  const std::string startLock = rt.Location() + "runner/start.lock";
  std::unique_ptr<FileLocker::Held> start = elsewhere->Lock(startLock);
  Services({Up(kApache)}, {Up(kMysql)});
  rt.prober.silent = {3306};
  Create();
  form->show();
  EXPECT_EQ(Status(), "Apache（80）：运行中 | MySQL（3306）：正在启动 | ");
  EXPECT_EQ(Offered(), "run stop");
  form->Reread();
  EXPECT_EQ(Status(), "Apache（80）：运行中 | MySQL（3306）：正在启动 | ");

  start.reset();
  form->Reread();
  EXPECT_EQ(Status(), "Apache（80）：运行中 | MySQL（3306）：启动失败 | ");
  start = elsewhere->Lock(startLock);
  form->Reread();
  EXPECT_EQ(Status(), "Apache（80）：运行中 | MySQL（3306）：正在启动 | ");

  rt.prober.silent.clear();
  form->Reread();
  EXPECT_EQ(Status(), "Apache（80）：运行中 | MySQL（3306）：运行中 | http://127.0.0.1:80/");
  EXPECT_EQ(Offered(), "visit stop");
}

// The panel's own start marks itself under way for its length and leaves nothing behind.
TEST_F(HonestStateTest, AStartIsMarkedUnderWayOnlyWhileItRuns) {
  const std::unique_ptr<FileLocker> locker = SystemFileLocker();
  ctx.sv.locker = locker.get();
  const std::unique_ptr<FileLocker> elsewhere = SystemFileLocker();
  const std::string startLock = rt.Location() + "runner/start.lock";
  Services({Down(kApache), Down(kApache), Up(kApache)}, {Down(kMysql), Down(kMysql), Up(kMysql)});
  Create();
  form->show();
  std::vector<bool> markedAtNetStart;
  rt.launcher.onRun = [&, previous = rt.launcher.onRun](const std::string& line) {
    if (line.rfind("net start ", 0) == 0)
      markedAtNetStart.push_back(elsewhere->TryLock(startLock) == nullptr);
    previous(line);
  };
  form->ButtonRun->click();
  EXPECT_EQ(markedAtNetStart, (std::vector<bool>{true, true}));
  EXPECT_NE(elsewhere->TryLock(startLock), nullptr) << "the mark went with the start";
  EXPECT_EQ(Status(), "Apache（80）：运行中 | MySQL（3306）：运行中 | http://127.0.0.1:80/");
}

// Another process's start (runnerctl start beside the panel) holds the start for its length: the
// panel's start waits for it, busy and painted, and then finds both servers up and starts nothing
// again; one that waits past the bound refuses and changes nothing. A stop waits likewise, and only
// then stops; a removal refused removes nothing.
class TurnTest : public HonestStateTest {
 protected:
  void SetUp() override {
    HonestStateTest::SetUp();
    ctx.sv.locker = locker.get();
    other = elsewhere->Lock(rt.Location() + "runner/start.lock");
  }
  // The other process's work ends once the panel has waited ms, leaving the services as `after` does.
  void OtherEndsAfter(std::int64_t ms, const std::function<void()>& after) {
    sleeper.onPause = [this, ms, after, from = sleeper.nowMs] {
      if (other == nullptr || sleeper.nowMs - from < ms) return;
      runCaptionWhileWaiting = Text(form->ButtonRun->text());
      other.reset();
      after();
    };
  }
  // Each service-changing command, and whether the other process still held the start when it ran.
  void WatchCommands() {
    rt.launcher.onRun = [this, previous = rt.launcher.onRun](const std::string& line) {
      if (line.rfind("sc query", 0) != 0) changes.push_back(line + (other ? " (held)" : ""));
      previous(line);
    };
  }

  const std::unique_ptr<FileLocker> locker = SystemFileLocker();
  const std::unique_ptr<FileLocker> elsewhere = SystemFileLocker();
  std::unique_ptr<FileLocker::Held> other;
  std::string runCaptionWhileWaiting;
  std::vector<std::string> changes;
};

TEST_F(TurnTest, AStartWaitsForAnotherProcessesStartAndDoesNotStartAgainWhatItStarted) {
  Services({Down(kApache)}, {Down(kMysql)});
  Create();
  form->show();
  WatchCommands();
  OtherEndsAfter(20000, [this] { Services({Up(kApache)}, {Up(kMysql)}); });
  form->ButtonRun->click();
  EXPECT_EQ(runCaptionWhileWaiting, "正在启动");
  EXPECT_EQ(changes, std::vector<std::string>{}) << "nothing stopped, installed or started";
  EXPECT_TRUE(MemoHas("另一个进程（面板或 runnerctl）正在启动或停止服务，它持有 " + rt.Location() +
                      "runner/start.lock。正在等待它结束……"));
  EXPECT_TRUE(MemoHas("正在运行，点击“访问”按钮来使用。"));
  EXPECT_EQ(Status(), "Apache（80）：运行中 | MySQL（3306）：运行中 | http://127.0.0.1:80/");
  EXPECT_EQ(Offered(), "visit stop");
}

TEST_F(TurnTest, AStartThatFindsTheOtherStartFailedStartsItselfOnceThatEnded) {
  Services({Down(kApache)}, {Down(kMysql)});
  Create();
  form->show();
  WatchCommands();
  OtherEndsAfter(5000, [this] {
    Services({Down(kApache), Down(kApache), Up(kApache)}, {Down(kMysql), Down(kMysql), Up(kMysql)});
  });
  form->ButtonRun->click();
  EXPECT_EQ(Runs("net start vavireri"), 1);
  EXPECT_EQ(Runs("net start vozuzev"), 1);
  for (const std::string& change : changes)
    EXPECT_EQ(change.find("(held)"), std::string::npos) << change << " ran beside the other start";
  EXPECT_EQ(Status(), "Apache（80）：运行中 | MySQL（3306）：运行中 | http://127.0.0.1:80/");
}

TEST_F(TurnTest, AStartStillHeldUpAfterItsBoundIsRefusedAndChangesNothing) {
  Services({Down(kApache)}, {Down(kMysql)});
  Create();
  form->show();
  WatchCommands();
  form->ButtonRun->click();
  EXPECT_EQ(changes, std::vector<std::string>{});
  EXPECT_TRUE(MemoHas("另一个进程仍在启动或停止服务，它持有 " + rt.Location() +
                      "runner/start.lock。什么都没有更改。请等它结束，或关闭它（另一个面板或 runnerctl），"
                      "然后重试。"));
  EXPECT_GE(sleeper.nowMs, 120000) << "it waited its bound";
  EXPECT_EQ(Status(), "Apache（80）：已停止 | MySQL（3306）：已停止 | ");
  EXPECT_EQ(Offered(), "run");

  // A removal meets the same refusal and removes nothing.
  form->MenuItemUninstallService->trigger();
  EXPECT_EQ(changes, std::vector<std::string>{});
  EXPECT_EQ(Offered(), "run");
  other.reset();
  EXPECT_NE(elsewhere->TryLock(rt.Location() + "runner/start.lock"), nullptr) << "the panel kept no hold";
}

TEST_F(TurnTest, AStopWaitsForAnotherProcessesStartToEndBeforeItStops) {
  Create();
  form->show();
  WatchCommands();
  OtherEndsAfter(3000, [this] { Services({Up(kApache), Down(kApache)}, {Up(kMysql), Down(kMysql)}); });
  form->ButtonStop->click();
  EXPECT_EQ(changes, (std::vector<std::string>{"net stop vavireri", "net stop vozuzev"}));
  EXPECT_EQ(Status(), "Apache（80）：已停止 | MySQL（3306）：已停止 | ");
}

// One panel per runtime: a second one opened on it runs nothing and writes nothing, and brings the
// first to the front, out of its minimised state; once the first has ended, a panel opens again.
// A server added to the table has its own place in the status bar and the configuration menu, after
// MySQL's, and a window opened while it alone is stopped offers the stop beside the start, as for a
// half-started stack.
TEST_F(HonestStateTest, AThirdServerOfTheTableHasItsOwnStatusAndCountsForTheButtons) {
  TcpCatcher catcher;
  catcher.location = rt.Location();
  catcher.record.Port = catcher.savedPort = 2600;
  ctx.servers.push_back(catcher.Entry());
  struct Drop {
    Panel& panel;
    ~Drop() {
      panel.form.reset();  // before the catcher its entry reaches goes
      panel.ctx.servers.pop_back();
    }
  } drop{*this};
  rt.launcher.ScriptOut(ctx.servers.back().versionCommand(ctx), "catcher 1.0\n");
  rt.launcher.Script(std::string("sc query ") + kCatcherService, {Down(kCatcherService)});
  Create();
  form->show();
  QApplication::processEvents();

  QLabel* label = form->findChild<QLabel*>("statusCatcher");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(Text(label->text()), "Catcher（2600）：已停止");
  EXPECT_GT(label->x(), form->statusMysql->x());
  EXPECT_NE(Text(form->TrayIcon1->toolTip()).find("MySQL（3306）：运行中\nCatcher（2600）：已停止"),
            std::string::npos)
      << Text(form->TrayIcon1->toolTip());
  EXPECT_EQ(Offered(), "run stop");
  // Its template has its place in the configuration menu, after MySQL's and before PHP's.
  EXPECT_EQ(Captions(form->MenuItemConfigFiles->actions()),
            (std::vector<std::string>{"Apache 配置（httpd.conf）", "MySQL 配置（my.ini）",
                                      "Catcher 配置（catcher.conf）", "PHP 配置（php.ini）"}));
}

TEST_F(HonestStateTest, ASecondPanelBringsTheFirstToTheFront) {
  const std::unique_ptr<FileLocker> locker = SystemFileLocker();
  ctx.sv.locker = locker.get();
  Create();
  form->show();
  form->showMinimized();
  ASSERT_TRUE(form->isMinimized());
  const std::size_t commands = rt.launcher.CommandLines().size();
  const std::string settings = rt.Read("runner/config.user.json");

  const auto another = [this] {
    auto other = std::make_unique<Context>();
    other->sv = ctx.sv;
    other->style = ctx.style;
    other->exePath = ctx.exePath;
    return other;
  };
  std::unique_ptr<Context> secondCtx = another();
  TMainForm second(*secondCtx);
  second.Open();
  EXPECT_TRUE(second.QuitRequested());
  EXPECT_TRUE(second.OtherPanelHolds());
  EXPECT_EQ(rt.launcher.CommandLines().size(), commands) << "the second panel ran nothing";
  EXPECT_EQ(rt.Read("runner/config.user.json"), settings);

  second.AskOtherPanelToFront();
  form->Reread();
  EXPECT_FALSE(form->isMinimized());
  EXPECT_TRUE(form->isVisible());
  form->Reread();  // the request is used up: nothing more to do
  EXPECT_FALSE(form->isMinimized());

  ctx.panelLock.reset();  // as when the first panel ends
  std::unique_ptr<Context> thirdCtx = another();
  TMainForm third(*thirdCtx);
  third.Open();
  EXPECT_FALSE(third.QuitRequested());
  EXPECT_FALSE(third.OtherPanelHolds());
}

// runnerctl stops the stack behind an open panel: the panel's next look (each second, and whenever the
// window is activated) shows both stopped and offers the start; a start behind it shows running again,
// and the close then says what keeps running.
TEST_F(HonestStateTest, ThePanelFollowsWhatIsDoneBehindIt) {
  Create();
  form->show();
  EXPECT_EQ(Offered(), "visit stop");
  Services({Down(kApache)}, {Down(kMysql)});
  form->Reread();
  EXPECT_EQ(Status(), "Apache（80）：已停止 | MySQL（3306）：已停止 | ");
  EXPECT_EQ(Offered(), "run");
  EXPECT_EQ(Text(form->ButtonStop->text()), "已停止");
  EXPECT_EQ(Text(form->ButtonRun->text()), "启动Quarno");

  Services({Up(kApache)}, {Up(kMysql)});
  form->Reread();
  EXPECT_EQ(Offered(), "visit stop");
  EXPECT_EQ(Status(), "Apache（80）：运行中 | MySQL（3306）：运行中 | http://127.0.0.1:80/");

  // A port saved behind the panel is shown as pending at the next look.
  ctx.settings.document["apache"]["port"] = 41081;
  rt.Write("runner/config.user.json", ctx.settings.document.dump());
  form->Reread();
  EXPECT_EQ(Status(), "Apache（80→41081）：运行中 | MySQL（3306）：运行中 | http://127.0.0.1:80/");

  // By itself the window looks each second (the tests turn that off to look when they say).
  QTimer* timer = form->findChild<QTimer*>("rereadTimer");
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->isActive());
  form->LookBehindAutomatically(true);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), TMainForm::kRereadMs);
  form->LookBehindAutomatically(false);

  // Stopped behind it right before the close: the close does not say that services keep running.
  Services({Down(kApache)}, {Down(kMysql)});
  rt.prompter.messages.clear();
  form->close();
  EXPECT_TRUE(rt.prompter.messages.empty()) << rt.prompter.messages.front();
}

// Saved while Apache listens on 80: the status bar, the tray and the visit keep showing 80 until the
// next start, with the saved port beside it as pending, and the dialog says when the new port applies.
TEST_F(HonestStateTest, APortSavedWhileRunningIsShownOnceItApplies) {
  Create();
  form->show();
  portDialog->show();
  portDialog->Edit1->setText("41081");
  portDialog->Button1->click();
  EXPECT_FALSE(portDialog->isVisible());
  EXPECT_EQ(rt.prompter.messages,
            std::vector<std::string>{"Apache 正在使用端口 80；新端口 41081 在下次启动时生效。"});
  EXPECT_EQ(ctx.UserConfiguration.ApachePort, 41081);
  EXPECT_EQ(Status(), "Apache（80→41081）：运行中 | MySQL（3306）：运行中 | http://127.0.0.1:80/");
  EXPECT_NE(Text(form->TrayIcon1->toolTip()).find("\nApache（80→41081）：运行中\n"), std::string::npos);
  form->ButtonVisit->click();
  EXPECT_NE(rt.shell.urls.back().find("@127.0.0.1:80/"), std::string::npos) << rt.shell.urls.back();

  // The next start: Apache is restarted on its new port.
  Services({Up(kApache), Down(kApache), Down(kApache), Up(kApache)},
           {Up(kMysql), Down(kMysql), Down(kMysql), Up(kMysql)});
  form->ButtonStop->click();
  EXPECT_EQ(Status(), "Apache（41081）：已停止 | MySQL（3306）：已停止 | ");
  form->ButtonRun->click();
  EXPECT_EQ(Status(), "Apache（41081）：运行中 | MySQL（3306）：运行中 | http://127.0.0.1:41081/");
  form->ButtonVisit->click();
  EXPECT_NE(rt.shell.urls.back().find("@127.0.0.1:41081/"), std::string::npos) << rt.shell.urls.back();
}

// A busy port without the automatic change is tried once, with the way out said once; a MySQL that
// fails shows its error lines among the notes of its log, and where the whole log is.
TEST_F(HonestStateTest, TheAdviceMatchesTheCause) {
  owners.holder = PortHolder{4321, "nginx"};
  Services({Down(kApache)}, {Down(kMysql)});
  Create();
  form->ButtonRun->click();
  const std::string hint = "请在“服务 > 配置端口”中换一个端口，或在那里勾选“自动更改端口号”后重新启动。";
  EXPECT_TRUE(MemoHas(
      "正在启动服务：vavireri(P80)...端口:80...失败。\n端口 80 已被程序 nginx（进程号 4321）占用。\n" + hint +
      "\n启动失败，原因见上。"));
  EXPECT_FALSE(MemoHas("再次尝试")) << "the same busy port again";
  EXPECT_FALSE(MemoHas("请稍后重试"));
  EXPECT_EQ(Runs("net start vavireri"), 1);

  // MySQL: twenty notes and one error in its log, written by its start.
  owners.holder.reset();
  Services({Down(kApache), Up(kApache)}, {Down(kMysql)});
  rt.Write("mysql/mysql_error.log", "2026-12-15 [ERROR] an error of an earlier run\n");
  rt.launcher.onRun = [this](const std::string& command) {
    if (command != "net start vozuzev") return;
    std::ofstream log(rt.Path("mysql/mysql_error.log"), std::ios::app);
    for (int i = 0; i < 20; ++i) log << "2026-12-16 0 [Note] InnoDB: note " << i << "\n";
    log << "2026-12-16 0 [ERROR] InnoDB: Unable to lock ./ibdata1 error: 11\n";
  };
  form->MemoMessager->clear();
  form->ButtonRun->click();
  EXPECT_TRUE(
      MemoHas("正在启动服务：vozuzev(P3306)...端口:3306...失败。\n错误日志中的错误：\n"
              "    2026-12-16 0 [ERROR] InnoDB: Unable to lock ./ibdata1 error: 11\n完整的日志：" +
              rt.Path("mysql/mysql_error.log") + "\n启动失败，原因见上。"))
      << Text(form->MemoMessager->toPlainText());
  EXPECT_FALSE(MemoHas("[Note]"));
  EXPECT_FALSE(MemoHas("earlier run"));
  EXPECT_EQ(Runs("net start vozuzev"), 1);
}

// Opens the real box of the copy offer and presses its copy button.
class CopyPressingPrompter : public ScriptedPrompter {
 public:
  bool OfferCopy(const std::string& text, const std::string& copyCaption) override {
    copyOffers.push_back(text);
    QTimer::singleShot(0, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
          shownText = Text(box->text());
          box->findChild<QPushButton*>("copyOfferButton")->click();
        }
      }
    });
    return real.OfferCopy(text, copyCaption);
  }
  QtPrompter real;
  std::string shownText;
};

// The box takes only what the next start will not call weak, and says why; a change offers the new
// password for copying once.
TEST_F(HonestStateTest, TheDatabasePasswordBoxRefusesAWeakPasswordAndOffersTheNewOneOnce) {
  CopyPressingPrompter prompter;
  ctx.sv.prompter = &prompter;
  QtShell shell(rt.shell);
  ctx.sv.shell = &shell;
  Create();
  form->show();
  prompter.real.SetParent(form.get());
  prompter.textAnswers = {"   ", "907315"};
  form->MenuItemConfirmMysqlPassword->trigger();
  form->MenuItemConfirmMysqlPassword->trigger();
  EXPECT_EQ(prompter.messages,
            (std::vector<std::string>{"数据库密码不能只由空白字符组成，密码没有更改。",
                                      "数据库密码不能使用产品自带的默认密码，密码没有更改。"}));
  EXPECT_EQ(Runs(ctx.MysqlConfig.ClientExe + " "), 0);
  EXPECT_FALSE(MemoHas("数据库密码已更改。"));

  QGuiApplication::clipboard()->clear();
  prompter.textAnswers = {"N3w_Password"};
  form->MenuItemConfirmMysqlPassword->trigger();
  EXPECT_TRUE(MemoHas("数据库密码已更改。"));
  EXPECT_FALSE(MemoHas("N3w_Password"));
  EXPECT_EQ(prompter.shownText, "数据库密码已更改。点击“复制密码”可以把新密码复制到剪贴板。");
  EXPECT_EQ(Text(QGuiApplication::clipboard()->text()), "N3w_Password");
  EXPECT_EQ(prompter.copyOffers.size(), 1u);
}

// A value the box refuses keeps the box open: the reason shows over it, then the refused text is
// selected, so typing replaces it; a value it takes closes the box.
TEST_F(HonestStateTest, ARefusedValueKeepsTheBoxOpenWithTheTextSelected) {
  Create();
  form->show();
  QtPrompter prompter;
  prompter.SetParent(form.get());
  std::string refusal, selectedAfter;
  bool openAfter = false;
  QTimer::singleShot(0, form.get(), [&] {
    auto* box = form->findChild<QInputDialog*>("checkedInputBox");
    ASSERT_NE(box, nullptr);
    auto* field = box->findChild<QLineEdit*>();
    field->setText("abc");
    QTimer::singleShot(0, form.get(), [&] {
      auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(shown, nullptr);
      refusal = Text(shown->text());
      QTimer::singleShot(0, form.get(), [&, box, field] {
        openAfter = box->isVisible();
        selectedAfter = Text(field->selectedText());
        QTest::keyClicks(field, "N3w_Password");
        QTest::keyClick(field, Qt::Key_Return);
      });
      shown->accept();
    });
    QTest::keyClick(field, Qt::Key_Return);
  });
  const std::optional<std::string> taken = prompter.AskCheckedText(
      "更改数据库密码", "请输入新密码:", "", Typing::Masked,
      [this](const std::string& value) { return WeakMySqlPasswordReason(ctx, value); });
  EXPECT_EQ(refusal, "数据库密码至少需要 8 个字符，密码没有更改。");
  EXPECT_TRUE(openAfter);
  EXPECT_EQ(selectedAfter, "abc");
  EXPECT_EQ(taken, std::optional<std::string>("N3w_Password"));
}

// Service > the servers' configuration files: each template opens with the editor for text, and once
// the editor has saved it the restart is offered (the services run here); No leaves them running.
TEST_F(HonestStateTest, TheConfigurationMenuOpensATemplateAndASaveOffersTheRestart) {
  Create();
  form->show();
  EXPECT_EQ(
      Captions(form->MenuItemConfigFiles->actions()),
      (std::vector<std::string>{"Apache 配置（httpd.conf）", "MySQL 配置（my.ini）", "PHP 配置（php.ini）"}));
  form->MenuItemConfigFile[2]->trigger();
  EXPECT_EQ(rt.shell.edited, std::vector<std::string>{rt.Location() + "runner/res/php/php.ini"});
  EXPECT_TRUE(MemoHas("修改在下次启动服务时生效"));

  rt.prompter.yesNoAnswers = {false};
  rt.Write("runner/res/php/php.ini", "upload_max_filesize = 64M\n");  // the editor saves
  for (int i = 0; i < 200 && rt.prompter.questions.empty(); ++i) QTest::qWait(25);
  EXPECT_EQ(rt.prompter.questions,
            std::vector<std::string>{
                "php.ini 已保存，修改在服务重新启动后生效。现在重新启动 Apache 和 MySQL 吗？"});
  EXPECT_EQ(Runs("net stop"), 0);
  EXPECT_TRUE(MemoHas("php.ini 已保存，修改在下次启动服务时生效。"));
}

// A large scale on a small screen: the window keeps within the screen's available area, and the
// status bar's address is cut with an ellipsis where the bar is too narrow (its tooltip holds it).
TEST_F(HonestStateTest, TheWindowFitsTheScreenAndTheAddressIsCutVisibly) {
  Create();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  form->resize(form->width(), available.height() + 200);
  form->CenterOnScreen();
  form->show();
  QApplication::processEvents();
  EXPECT_LE(form->frameGeometry().height(), available.height());
  EXPECT_TRUE(available.contains(form->frameGeometry())) << form->frameGeometry().y();

  ctx.Ini->Values.emplace(ctx.Ini->Values.begin(), "product/main",
                          "a/very/long/path/to/the/product/entry/page/that/does/not/fit.php");
  form->MenuItemZhcn->trigger();  // any handler refreshes the status bar
  form->resize(form->minimumWidth(), form->height());
  QApplication::processEvents();
  const std::string shown = Text(form->statusAddress->text());
  EXPECT_NE(shown.find("…"), std::string::npos) << shown;
  EXPECT_EQ(Text(form->statusAddress->toolTip()),
            "http://127.0.0.1:80/a/very/long/path/to/the/product/entry/page/that/does/not/fit.php");
  EXPECT_LE(form->statusAddress->geometry().right(), form->statusBar()->width());
}

// Closing the window during a start asks, without holding the start up, whether to close once it is
// over; the box takes clicks while the start's waits drop every other input, and the status bar says
// what the start waits for meanwhile. Yes closes the window (saving the settings) after the start;
// No leaves it open.
class CloseDuringAStartTest : public HonestStateTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseDuringAStartTest, AsksAndClosesOnceItIsOverOnYes) {
  const bool yes = GetParam();
  // Apache takes a moment to come up after its "net start": the start waits for it.
  Services({Down(kApache), Down(kApache), ScQuery(kApache, ScState::StartPending),
            ScQuery(kApache, ScState::StartPending), Up(kApache)},
           {Down(kMysql), Down(kMysql), Up(kMysql)});
  Create();
  form->show();
  int pauses = 0;
  std::string waitShown;
  bool asked = false;
  sleeper.onPause = [&] {
    ++pauses;
    if (pauses == 1) QTimer::singleShot(0, form.get(), [&] { form->close(); });
    if (form->statusWait->isVisible() && waitShown.empty()) waitShown = Text(form->statusWait->text());
    QMessageBox* box = form->closeBox;
    if (box == nullptr || !box->isVisible() || asked) return;
    asked = true;
    EXPECT_EQ(Text(box->text()),
              "正在启动Quarno：Apache 和 MySQL 会继续启动。启动结束后关闭窗口吗？服务会在后台继续运行；"
              "选择“否”则窗口保持打开。");
    QAbstractButton* answer = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
    QTimer::singleShot(0, answer, [answer] { QTest::mouseClick(answer, Qt::LeftButton); });
  };
  std::filesystem::remove(rt.root / "runner/config.user.json");
  form->ButtonRun->click();
  EXPECT_TRUE(asked);
  EXPECT_EQ(waitShown, "等待 Apache 服务启动… 0 秒");
  EXPECT_FALSE(rt.Exists("runner/config.user.json")) << "the close ran during the start";
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_EQ(form->closeBox, nullptr);
  EXPECT_EQ(Text(form->ButtonStop->text()), "停止");
  EXPECT_EQ(form->isVisible(), !yes);
  EXPECT_EQ(rt.Exists("runner/config.user.json"), yes) << "the close saves the settings";
  EXPECT_FALSE(form->statusWait->isVisible());
}
INSTANTIATE_TEST_SUITE_P(Answers, CloseDuringAStartTest, ::testing::Bool());

// Tab passes by what does nothing with the keyboard: the read-only log and an empty status address.
TEST_F(HonestStateTest, TabStopsOnlyWhereSomethingHappens) {
  Services({Down(kApache)}, {Down(kMysql)});
  Create();
  form->show();
  EXPECT_FALSE(form->MemoMessager->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(form->statusAddress->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(form->statusApache->focusPolicy() & Qt::TabFocus);

  Panel running;
  running.Create();
  EXPECT_TRUE(running.form->statusAddress->focusPolicy() & Qt::TabFocus) << "a link to open";
}

// Removing the services while they run (Ctrl+U, next to Ctrl+V) asks first.
TEST_F(HonestStateTest, RemovingRunningServicesAsksFirst) {
  Create();
  form->show();
  rt.prompter.yesNoAnswers = {false};
  form->MenuItemUninstallService->trigger();
  EXPECT_EQ(rt.prompter.questions,
            std::vector<std::string>{
                "服务正在运行。卸载服务会先停止它们，网站和数据库将无法访问。确定要卸载服务吗？"});
  EXPECT_EQ(Runs("sc delete vavireri"), 0);
  EXPECT_EQ(Runs("net stop vavireri"), 0);
  EXPECT_TRUE(form->ButtonStop->isEnabled());
}

// The tray icon's badge: a grey square while stopped, a blue hourglass while starting or stopping,
// an amber exclamation mark while only one server runs, a green tick while both run. The badge's
// colour is read beside its mark; the four looks also differ at 16 pixels.
TEST_F(HonestStateTest, TheTrayIconShowsTheState) {
  const auto badge = [this] {
    const QImage image = form->TrayIcon1->icon().pixmap(64, 64).toImage();
    return image.pixelColor(58, 43).name().toStdString();
  };
  Services({Down(kApache), Down(kApache), Up(kApache)}, {Down(kMysql)});
  Create();
  EXPECT_EQ(badge(), "#5f6368");
  std::string during;
  // (After the window's own observer, which has just redrawn it.)
  const auto watch = ctx.runStatusChanged.Connect([&] {
    if (during.empty() && ctx.run.state == RunState::Starting) during = badge();
  });
  form->ButtonRun->click();
  EXPECT_EQ(during, "#1e88e5");
  EXPECT_EQ(badge(), "#f5a623");
  Services({Up(kApache)}, {Down(kMysql), Up(kMysql)});
  form->ButtonRun->click();
  EXPECT_EQ(badge(), "#1f9d45");

  std::vector<QImage> small;
  for (const IconLook look : kIconLooks) small.push_back(DrawStateIcon(16, look));
  for (std::size_t i = 0; i < small.size(); ++i) {
    for (std::size_t j = i + 1; j < small.size(); ++j) EXPECT_NE(small[i], small[j]) << i << " and " << j;
  }
}

}  // namespace
}  // namespace runner::testing
