// The main window: its design state, start-up, languages, run state, access row, tray and close.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "gui/qt_platform.h"
#include "gui_fixture.h"
#include "runner_version.h"

namespace runner::testing {
namespace {

// Checks the main window as a user meets it: main buttons, menus, language switch, access row,
// tray icon and closing. A typical test first prepares the scripted surroundings (language files,
// settings, service answers, prompter), then lets Create() build and start the form, then clicks
// or triggers and compares. That order matters, because start-up already reads those files and
// takes the first answer about each service. The three main buttons are compared as one value,
// ButtonState, which Buttons() reads off the form. Tests that must look or act in the middle of an
// operation put their own prompter into ctx.sv.prompter and do it from inside the question or
// message.
struct ButtonState {
  bool runEnabled;
  std::string run;
  bool visitEnabled;
  bool stopEnabled;
  std::string stop;
  bool operator==(const ButtonState&) const = default;
};

// GoogleTest prints a ButtonState through this when a comparison fails. The flags come out as 1
// and 0, so kDesign reads: run 1 '启动', visit 0, stop 0 '已停止'.
std::ostream& operator<<(std::ostream& os, const ButtonState& b) {
  return os << "run " << b.runEnabled << " '" << b.run << "', visit " << b.visitEnabled << ", stop "
            << b.stopEnabled << " '" << b.stop << "'";
}

// A snapshot, not a view: call it again after every action whose effect is to be compared. The
// braces fill ButtonState by position, so the order here must follow its fields.
ButtonState Buttons(const TMainForm& f) {
  return {f.ButtonRun->isEnabled(), Text(f.ButtonRun->text()), f.ButtonVisit->isEnabled(),
          f.ButtonStop->isEnabled(), Text(f.ButtonStop->text())};
}

// Read each row as start enabled, start caption, visit enabled, stop enabled, stop caption.
// kStoppedQuarno differs from kDesign in the start caption alone, which carries the product's
// name, so a comparison can tell a window that went through start-up from an untouched one.
const ButtonState kDesign{true, "启动", false, false, "已停止"};
const ButtonState kRunning{false, "正在运行", true, true, "停止"};
const ButtonState kStoppedQuarno{true, "启动Quarno", false, false, "已停止"};

// What the window shows before start-up has filled it in: one way to go (start), its parts in reading
// order without overlapping, the menus with their texts, and nothing run yet.
TEST_F(PanelTest, DesignStateBeforeStartUp) {
  // Built directly and not through Create(), so that the start-up sequence does not run. The
  // design captions and the empty request list at the end depend on that.
  form = std::make_unique<TMainForm>(ctx);
  TMainForm& f = *form;
  EXPECT_EQ(Text(f.windowTitle()), "Quarno集成运行环境");
  EXPECT_EQ(Buttons(f), kDesign);
  EXPECT_EQ(Text(f.ButtonQnOffical->text()), "官网");
  EXPECT_TRUE(f.ButtonQnOffical->isEnabled());
  EXPECT_TRUE(f.MemoMessager->isReadOnly());
  EXPECT_TRUE(f.apacheAuthToggle->isChecked());
  EXPECT_EQ(Text(f.apacheAuthToggle->text()), "启用访问验证");
  EXPECT_EQ(Text(f.apacheAuthChangeBtn->text()), "修改");
  EXPECT_EQ(Text(f.copyAuthPassword->text()), "复制密码");

  // The buttons in one row from left to right, the message panel under them and the access row at the
  // bottom, at the designed size and after the window was made larger.
  const auto checkLayout = [&f](const char* when) {
    SCOPED_TRACE(when);
    const QRect client = f.centralWidget()->rect();
    const QPushButton* row[] = {f.ButtonRun, f.ButtonVisit, f.ButtonStop, f.ButtonQnOffical};
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(client.contains(row[i]->geometry())) << i;
      EXPECT_EQ(row[i]->y(), row[0]->y()) << i;
      if (i > 0) {
        // QRect::right() is x + width - 1, so a strict comparison lets neighbours touch but not
        // overlap: a button at x 10 with width 80 has right 89, and the next may start at 90.
        EXPECT_GT(row[i]->x(), row[i - 1]->geometry().right()) << i;
      }
    }
    const QRect memo = f.MemoMessager->geometry();
    const QRect access = f.FlowPanel1->geometry();
    EXPECT_GT(memo.top(), row[0]->geometry().bottom());
    EXPECT_GT(access.top(), memo.bottom());
    EXPECT_TRUE(client.contains(memo));
    EXPECT_TRUE(client.contains(access));
    // The containment check above rules out a negative distance, so what passes here is a gap of 0
    // to 7 pixels.
    EXPECT_LT(client.bottom() - access.bottom(), 8) << "the access row keeps to the bottom";
  };
  f.show();
  // Qt lays out through posted events; without this turn of the event loop the geometry read next
  // could still be the one from before the show.
  QApplication::processEvents();
  checkLayout("designed size");
  const QSize before = f.MemoMessager->size();
  f.resize(f.width() + 150, f.height() + 155);
  QApplication::processEvents();
  checkLayout("larger");
  // The whole 150 by 155 must arrive in the panel. If the button row or the access row took a
  // share of the height, the sum would fall short.
  EXPECT_EQ(f.MemoMessager->size(), before + QSize(150, 155)) << "the message panel takes the growth";

  // The list begins with 服务 although the bar's first action is MenuItemRunCommands: hidden items
  // are left out of the captions, while a separator appears as "-".
  EXPECT_EQ(Captions(f.menuBar()->actions()),
            (std::vector<std::string>{"服务", "密码", "日志", "工具", "语言", "帮助", "退出"}))
      << "the run-commands item is hidden as designed";
  EXPECT_EQ(f.menuBar()->actions().front(), f.MenuItemRunCommands) << "and comes first when shown";
  EXPECT_EQ(Captions(f.MenuItemService->actions()),
            (std::vector<std::string>{"配置端口", "-", "查看服务", "卸载服务", "-", "服务器配置文件"}));
  EXPECT_EQ(Captions(f.MenuItemPassword->actions()),
            (std::vector<std::string>{"访问验证账号", "数据库密码"}));
  EXPECT_EQ(
      Captions(f.MenuItemLog->actions()),
      (std::vector<std::string>{"站点日志", "专业版日志", "Apache 日志", "Mysql 日志", "PHP 日志", "邮件"}));
  EXPECT_EQ(Captions(f.MenuItemTool->actions()), (std::vector<std::string>{"生成脚本", "数据库", "备份"}));
  EXPECT_EQ(Captions(f.MenuItemLang->actions()),
            (std::vector<std::string>{"中文简体", "中文繁体", "English"}));
  EXPECT_EQ(
      Captions(f.MenuItemHelp->actions()),
      (std::vector<std::string>{"Quarno官网", "帮助文档", "XAMPP", "-", "流程图", "常见问题", "官方论坛"}));

  // A key that two items claimed would do neither.
  const std::pair<QAction*, const char*> shortcuts[] = {
      {f.MenuItemViewService, "Ctrl+V"}, {f.MenuItemUninstallService, "Ctrl+U"},
      {f.MenuItemInitBat, "Ctrl+I"},     {f.MenuItemDatabase, "Ctrl+D"},
      {f.MenuItemBackup, "Ctrl+B"},      {f.MenuItemOfficialSite, "Ctrl+O"},
      {f.MenuItemFaq, "Ctrl+F"},         {f.MenuItemForum, "Ctrl+T"}};
  // Each listed item is compared with every action below the form, not just with the others in
  // this table, so a new menu item that reuses one of these keys fails here too. Actions without a
  // shortcut have an empty sequence and never match.
  for (const auto& [item, keys] : shortcuts) {
    EXPECT_EQ(item->shortcut(), QKeySequence(keys)) << keys;
    for (const QAction* other : f.findChildren<QAction*>()) {
      if (other != item) {
        EXPECT_NE(other->shortcut(), item->shortcut()) << keys << " also on " << Text(other->text());
      }
    }
  }

  EXPECT_FALSE(f.TrayIcon1->isVisible());
  EXPECT_TRUE(rt.launcher.requests.empty()) << "nothing runs before the start-up sequence";
}

TEST_F(PanelTest, BothServicesRunningOpenInTheRunningStateAndFirstShowAppliesTheLanguage) {
  Create();
  TMainForm& f = *form;
  // Nothing was scripted for the services in this test, so the fixture's own answers apply, and by
  // them both services run.
  EXPECT_EQ(Buttons(f), kRunning);
  // The version stands in the second line of the log. at() throws when the log is shorter, which
  // fails the test instead of reading past the end.
  EXPECT_EQ(MemoLines().at(1), std::string("控制面板 ") + kRunnerVersion);
  EXPECT_TRUE(f.MemoMessager->textCursor().atEnd());
  EXPECT_TRUE(f.MenuItemBackup->isEnabled());
  EXPECT_FALSE(f.MenuItemInitBat->isEnabled());
  EXPECT_TRUE(f.MenuItemFlowChart->isVisible());
  EXPECT_FALSE(f.MenuItemRunCommands->isVisible());
  EXPECT_EQ(Text(f.apacheAuthLabel->text()), "用户名:quarno 密码:******");
  EXPECT_EQ(f.apacheAuthLabel->palette().color(QPalette::WindowText), QColor(128, 0, 0));
  EXPECT_EQ(Text(f.windowTitle()), "Quarno集成运行环境") << "the title changes at the first show";

  // The first show applies the language. Captions that name the product change here, while the run
  // state found at start-up has to survive, which is why the buttons are compared with kRunning
  // once more below.
  f.show();
  EXPECT_EQ(Text(f.windowTitle()), std::string("Quarno集成运行环境 ") + kRunnerVersion);
  // Just the first line of the tooltip is compared with the title; the lines after it are free to
  // say something else.
  EXPECT_EQ(Text(f.TrayIcon1->toolTip().section('\n', 0, 0)),
            std::string("Quarno集成运行环境 ") + kRunnerVersion);
  EXPECT_EQ(Text(f.ButtonVisit->text()), "访问Quarno");
  EXPECT_EQ(Text(f.ButtonQnOffical->text()), "Quarno官网");
  EXPECT_EQ(Caption(f.MenuItemBackup->text()), "备份Quarno");
  EXPECT_EQ(Caption(f.MenuItemDatabase->text()), "数 据 库");
  EXPECT_EQ(Caption(f.MenuItemChangeAuthAccount->text()), "Apache 访问密码");
  EXPECT_EQ(Text(f.apacheAuthToggle->text()), "启用 Apache 用户访问验证");
  EXPECT_EQ(Buttons(f), kRunning);
  EXPECT_TRUE(f.MenuItemZhcn->isChecked());
  EXPECT_FALSE(f.MenuItemEn->isChecked());
  EXPECT_TRUE(rt.prompter.messages.empty());
}

// Which menu items start-up shows, by product id and debug mode.
TEST_F(PanelTest, StartUpAdjustsTheMenuToTheProductAndTheDebugMode) {
  // The last three fields are the expected result. The run-commands item shows at debug modes 1
  // and 2 and hides at 0. The flow chart shows for quarno alone, but neither for the three
  // products together nor for paldor alone.
  struct Case {
    std::vector<std::string> ids;
    int debugMode;
    std::string extraKeys;
    bool runCommands, flowChart, initBat;
  };
  const Case cases[] = {
      {{"quarno"}, 0, "", false, true, false},
      {{"quarno"}, 2, "initbat=bin/init.php\n", true, true, true},
      {{"quarno", "paldor", "vostrel"}, 1, "", true, false, false},
      {{"paldor"}, 0, "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids.front() + " debug " + std::to_string(c.debugMode));
    // Every case gets a panel with surroundings of its own, because the product file has to be
    // written before Create() reads it and nothing of the previous case may linger.
    Panel p;
    p.rt.WriteProducts(c.ids, c.debugMode, c.extraKeys);
    p.Create();
    EXPECT_EQ(p.form->MenuItemRunCommands->isVisible(), c.runCommands);
    EXPECT_EQ(p.form->MenuItemFlowChart->isVisible(), c.flowChart);
    EXPECT_EQ(p.form->MenuItemInitBat->isEnabled(), c.initBat);
    // GoogleTest evaluates the streamed part just when the check fails, that is when there is a
    // message, so front() is not called on an empty list.
    EXPECT_TRUE(p.rt.prompter.messages.empty()) << p.rt.prompter.messages.front();
  }
}

TEST_F(PanelTest, ARefusedInstallPathEndsTheProgramWithoutSavingOnClose) {
  ctx.exePath = rt.Path("bad-dir/runner_panel");
  // Puts the runner folder in place under the refused path, so that the missing settings file at
  // the end is not owed to a missing folder.
  rt.Write("bad-dir/runner/languages/zh_cn.ini", "");
  Create();
  EXPECT_TRUE(form->QuitRequested());
  // Exactly one message, the refusal itself: nothing further may be reported after the path was
  // turned down.
  EXPECT_EQ(rt.prompter.messages.size(), 1u);
  form->close();
  EXPECT_FALSE(rt.Exists("bad-dir/runner/config.user.json"));
}

// Language files as a translator might write them: English complete, Traditional Chinese without
// the keys of the two main buttons.
class LanguageTest : public PanelTest {
 protected:
  // [ui] and [UI] are both used, with different keys in each, and so are the two spellings
  // "runing" and "running" with different texts. A lookup under the wrong spelling therefore gives
  // a visibly different caption.
  void SetUp() override {
    rt.Write("runner/languages/en.ini",
             "[ui]\r\ntitleFormat=%s Control Panel %s\r\napacheInfoLabel=User:%s Password:%s\r\n"
             "enableApacheAuth=Protect the sites\r\n"
             "[UI]\r\nvisitProduct=Visit %s\r\nproductOfficial=%s website\r\nstop=Stop\r\nstopped=Stopped\r\n"
             "runing=Running\r\nrunning=Running!\r\nstartQuarno=Start\r\n"
             "[menu]\r\nservice=Services\r\nbackupProduct=Back up %s\r\nexit=Exit\r\nproductLog=%s log\r\n"
             "[product]\r\nquarno=Quarno\r\n");
    // No [UI] section at all, so a switch to this language finds no entries for the start and stop
    // captions.
    rt.Write("runner/languages/zh_tw.ini", "[menu]\r\nservice=服務\r\nexit=退出程式\r\n");
    // An empty file would keep the previous language's entries.
    rt.Write("runner/languages/zh_cn.ini", "; the built-in texts\r\n");
  }
};

TEST_F(LanguageTest, EnglishWhileRunning) {
  Create();
  form->show();
  // trigger() takes the same way as a click in the menu. From here on the title is built from
  // titleFormat, whose two %s take the product's name and the version.
  form->MenuItemEn->trigger();
  TMainForm& f = *form;
  EXPECT_EQ(Text(f.windowTitle()), std::string("Quarno Control Panel ") + kRunnerVersion);
  EXPECT_EQ(Text(f.TrayIcon1->toolTip().section('\n', 0, 0)),
            std::string("Quarno Control Panel ") + kRunnerVersion);
  EXPECT_EQ(Caption(f.MenuItemService->title()), "Services");
  EXPECT_EQ(Caption(f.MenuItemExit->text()), "Exit");
  EXPECT_EQ(Caption(f.MenuItemBackup->text()), "Back up Quarno");
  EXPECT_EQ(Caption(f.MenuItemProductLog->text()), "Quarno log");
  EXPECT_EQ(Caption(f.MenuItemPhpLog->text()), "PHP 日志") << "no entry: the built-in default";
  EXPECT_EQ(Text(f.ButtonVisit->text()), "Visit Quarno");
  EXPECT_EQ(Text(f.ButtonQnOffical->text()), "Quarno website");
  // The file has "Running" under runing and "Running!" under running, so this value proves which
  // of the two keys the start button uses.
  EXPECT_EQ(Buttons(f), (ButtonState{false, "Running", true, true, "Stop"}))
      << "start button under UI/runing";
  EXPECT_EQ(Text(f.apacheAuthLabel->text()), "User:quarno Password:******");
  EXPECT_EQ(Text(f.apacheAuthToggle->text()), "Protect the sites");
  EXPECT_TRUE(f.MenuItemEn->isChecked());
  EXPECT_FALSE(f.MenuItemZhcn->isChecked());
  EXPECT_EQ(ctx.UserConfiguration.Language, "en");
  EXPECT_TRUE(rt.prompter.messages.empty());

  // A state entered after the switch speaks the new language.
  Services({Up(kApache), Down(kApache)}, {Up(kMysql), Down(kMysql)});
  // The stop asks before and after "net stop", and the two answers scripted just above are up and
  // then down for both services. The answer start-up took came from the earlier script.
  f.ButtonStopClick();
  // The start caption is the startQuarno text followed directly by the product's name: "Start" and
  // "Quarno" make "StartQuarno", just as the built-in texts give "启动Quarno".
  EXPECT_EQ(Buttons(f), (ButtonState{true, "StartQuarno", false, false, "Stopped"}));
}

TEST_F(LanguageTest, WithoutButtonEntriesTheButtonsKeepTheirCaptions) {
  Create();
  form->show();
  form->MenuItemZhtw->trigger();
  EXPECT_EQ(Caption(form->MenuItemService->title()), "服務");
  EXPECT_EQ(Caption(form->MenuItemExit->text()), "退出程式");
  // Without entries in the new file the captions from before the switch stay, so the buttons still
  // equal kRunning although the menu around them has changed.
  EXPECT_EQ(Buttons(*form), kRunning);
  EXPECT_TRUE(form->MenuItemZhtw->isChecked());

  // Back to Simplified Chinese: every text returns to its default.
  form->MenuItemZhcn->trigger();
  // The Simplified Chinese file holds nothing but a comment line, so this text can come from the
  // built-in default alone and not from the file.
  EXPECT_EQ(Caption(form->MenuItemService->title()), "服务");
  EXPECT_TRUE(form->MenuItemZhcn->isChecked());
  EXPECT_FALSE(form->MenuItemZhtw->isChecked());
}

// Whatever fonts the machine has: a row far wider than the window wraps, a row of a few short words
// takes one line.
TEST_F(LanguageTest, ALongerAccessRowWrapsInsteadOfBeingCutShort) {
  // Replaces the English file from SetUp() and has to happen before the language is chosen. These
  // texts are long on purpose, and the ones for zh_tw below are short on purpose.
  rt.Write("runner/languages/en.ini",
           "[ui]\r\nenableApacheAuth=Require an Apache login on every site of this runtime\r\n"
           "apacheInfoLabel=User name: %s   Password: %s\r\nchange=Change the account\r\n"
           "copyPassword=Copy the password to the clipboard\r\n");
  rt.Write("runner/languages/zh_tw.ini",
           "[ui]\r\nenableApacheAuth=On\r\napacheInfoLabel=%s %s\r\n"
           "change=Edit\r\ncopyPassword=Copy\r\n");
  Create();
  form->show();
  form->MenuItemEn->trigger();
  QApplication::processEvents();
  TMainForm& f = *form;
  const std::initializer_list<QWidget*> row{f.apacheAuthToggle, f.apacheAuthLabel, f.apacheAuthChangeBtn,
                                            f.copyAuthPassword};
  int wide = 0;
  // Adds the preferred widths without the gaps between them, so if this sum already exceeds the
  // panel, the row cannot fit on one line whatever the spacing is.
  for (QWidget* w : row) wide += w->sizeHint().width();
  ASSERT_GT(wide, f.FlowPanel1->width()) << "the row must not fit on one line in this machine's fonts";
  // 32 is the height of a single line, as the short row confirms at the end, so more than that
  // means the row has wrapped.
  EXPECT_GT(f.FlowPanel1->height(), 32);
  for (QWidget* w : row) {
    EXPECT_TRUE(f.FlowPanel1->rect().contains(w->geometry())) << Text(w->objectName());
    // Wrapping must not be replaced by squeezing: each part keeps at least the width its text asks
    // for.
    EXPECT_GE(w->width(), w->sizeHint().width()) << Text(w->objectName());
  }
  // QRect::bottom() is y + height - 1, so the + 1 gives the first free pixel row and 8 is the gap.
  // A panel at y 40 with height 200 has bottom 239, and the access row then starts at 248.
  EXPECT_EQ(f.MemoMessager->geometry().bottom() + 1 + 8, f.FlowPanel1->y());
  // Three pixels stay free below the row. Together with the fixed gap above it, this means that a
  // row growing by a line takes its height from the message panel.
  EXPECT_EQ(f.FlowPanel1->geometry().bottom() + 1 + 3, f.centralWidget()->height());

  form->MenuItemZhtw->trigger();  // a short row fits on one line again
  QApplication::processEvents();
  EXPECT_EQ(f.FlowPanel1->height(), 32);
}

TEST_F(LanguageTest, TheUsersLanguageIsAppliedAtTheFirstShow) {
  // Written before Create(), which reads the settings. The exit item still shows its Chinese text
  // afterwards, as the language waits for the first show.
  rt.Write("runner/config.user.json", "{\"language\":\"en\"}");
  Create();
  EXPECT_EQ(Caption(form->MenuItemExit->text()), "退出");
  form->show();
  EXPECT_EQ(Caption(form->MenuItemExit->text()), "Exit");
  EXPECT_TRUE(form->MenuItemEn->isChecked());
}

TEST_F(LanguageTest, TheThreeProductsNameTheirLogs) {
  // With three products the log items are named by letter instead of the full name seen with one
  // product. The V item stands before the P item although paldor is listed before vostrel here.
  rt.WriteProducts({"quarno", "paldor", "vostrel"});
  Create();
  form->show();
  form->MenuItemEn->trigger();
  EXPECT_EQ(
      Captions(form->MenuItemLog->actions()),
      (std::vector<std::string>{"Q log", "V log", "P log", "Apache 日志", "Mysql 日志", "PHP 日志", "邮件"}));
}

TEST_F(LanguageTest, ALanguageThatCannotBeLoadedKeepsTheWindowAsItWas) {
  Create();
  form->show();
  // Item 1 is Traditional Chinese, the second entry of the language menu. Starting from a language
  // other than the default shows that a failure returns to the previous one and not to the first.
  form->MenuItemLang->actions().at(1)->trigger();  // no error yet: zh_tw exists
  // Removed after start-up, so that the failure comes from choosing the language and not from
  // opening the window.
  std::filesystem::remove(rt.root / "runner/languages/en.ini");
  form->MenuItemEn->trigger();
  // An assertion and not an expectation, because the lines below index the first message and need
  // it to exist.
  ASSERT_EQ(rt.prompter.messages.size(), 1u);
  EXPECT_NE(rt.prompter.messages[0].find("en.ini"), std::string::npos) << rt.prompter.messages[0];
  EXPECT_EQ(Caption(form->MenuItemService->title()), "服務");
  // Triggering a checkable item changes its tick before the handler runs, so after the failed load
  // the tick has to be back on the language in use.
  EXPECT_TRUE(form->MenuItemZhtw->isChecked());
  EXPECT_FALSE(form->MenuItemEn->isChecked());
  EXPECT_EQ(ctx.UserConfiguration.Language, "zh_tw");
}

TEST_F(LanguageTest, ATranslationThatDoesNotFitItsArgumentsIsReported) {
  // The caption is given one argument, the product's name, but asks for two. The exit entry beside
  // it is valid; that it is not applied either shows that one bad text holds back the menu change
  // too.
  rt.Write("runner/languages/en.ini", "[UI]\r\nvisitProduct=Visit %s on %s\r\n[menu]\r\nexit=Exit\r\n");
  Create();
  form->show();
  form->MenuItemEn->trigger();
  ASSERT_EQ(rt.prompter.messages.size(), 1u);
  EXPECT_NE(rt.prompter.messages[0].find("Visit %s on %s"), std::string::npos) << rt.prompter.messages[0];
  EXPECT_EQ(Caption(form->MenuItemExit->text()), "退出") << "the window keeps its texts";
  // Unlike the missing file, where the setting stays at the previous language, the file here loads
  // and the language is recorded before its texts are formatted.
  EXPECT_EQ(ctx.UserConfiguration.Language, "en") << "the language is already chosen";
}

// The run state as the buttons show it, with the service tool's answers scripted. At start-up each
// service is asked once; a start asks again before and after "net start", a stop before and after
// "net stop".
class RunStateTest : public PanelTest {};

// What a start, a stop or a removal leaves, one case per row: the buttons, the cursor and a line of
// the log, and no message box.
struct ActionCase {
  const char* name;
  // A list shorter than the number of queries goes on giving its last answer: a single Down stands
  // for a service that stays down through start-up and the whole action.
  std::vector<LaunchResult> apache, mysql;  // the answers to "sc query", in order
  std::vector<bool> answers;                // to the questions asked meanwhile
  // A plain function pointer, so an action cannot capture anything and gets the form as its
  // argument.
  void (*act)(TMainForm&);
  ButtonState after;
  const char* line;  // expected in the log
};
// GoogleTest finds this by argument type, so it has to stay in the namespace of ActionCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

// click() does nothing on a disabled button, so a case using this has to begin with services that
// are down, and one using ClickStop with services that are running.
void ClickStart(TMainForm& form) { form.ButtonRun->click(); }
void ClickStop(TMainForm& form) { form.ButtonStop->click(); }
void RemoveServices(TMainForm& form) { form.MenuItemUninstallService->trigger(); }

// Apache down, MySQL still running: the stop stays offered beside the start; no visit of a product
// whose web server is down.
const ButtonState kStopOffered{true, "启动Quarno", false, true, "停止"};

class RunStateActionTest : public PanelTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(RunStateActionTest, LeavesTheButtonsTheCursorAndTheLog) {
  const ActionCase& c = GetParam();
  // Answers to queries and to questions are in place before Create(), because start-up takes the
  // first query answer. In the successful start, Down goes to start-up, Down to the check before
  // "net start" and Up to the check after it.
  Services(c.apache, c.mysql);
  rt.prompter.yesNoAnswers.assign(c.answers.begin(), c.answers.end());
  Create();
  c.act(*form);
  EXPECT_EQ(Buttons(*form), c.after);
  EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor) << "no hourglass left behind";
  EXPECT_TRUE(MemoHas(c.line)) << c.line;
  EXPECT_TRUE(rt.prompter.messages.empty()) << "the log says it; no box";
}

// In the stop where MySQL stays, Apache answers up, up, down and MySQL up throughout, so Apache
// alone has gone: start is offered again, visit is not, and stop remains. GoogleTest builds the
// test names from the name field, which must therefore be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Actions, RunStateActionTest,
    ::testing::Values(ActionCase{"ASuccessfulStart",
                                 {Down(kApache), Down(kApache), Up(kApache)},
                                 {Down(kMysql), Down(kMysql), Up(kMysql)},
                                 {},
                                 ClickStart,
                                 kRunning,
                                 "成功启动服务，端口号为：80"},
                      ActionCase{"AFailedStartReturnsToStopped",
                                 {Down(kApache)},
                                 {Down(kMysql)},
                                 {},
                                 ClickStart,
                                 kStoppedQuarno,
                                 "启动失败，原因见上。"},
                      ActionCase{"ASuccessfulStop",
                                 {Up(kApache), Up(kApache), Down(kApache)},
                                 {Up(kMysql), Up(kMysql), Down(kMysql)},
                                 {},
                                 ClickStop,
                                 kStoppedQuarno,
                                 "服务已停止。"},
                      ActionCase{"AStopWhereMysqlKeepsRunningOffersTheStopAgain",
                                 {Up(kApache), Up(kApache), Down(kApache)},
                                 {Up(kMysql)},
                                 {},
                                 ClickStop,
                                 kStopOffered,
                                 "无法停止服务，当前状态为：running"},
                      // Nothing ever stops or goes away, and the user removes them though they run: the
                      // services still run, so the stop stays offered.
                      ActionCase{"RemovingRunningServicesThatStayEndsWithTheStopOffered",
                                 {Up(kApache)},
                                 {Up(kMysql)},
                                 {true},
                                 RemoveServices,
                                 kStopOffered,
                                 "无法卸载服务，请重试。"}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

// A prompter that notes the window's cursors when a question comes during a start.
class CursorNotingPrompter : public ScriptedPrompter {
 public:
  // Notes the state before the base class gives the scripted answer, while the start is still
  // waiting inside the button's handler. The form pointer must be set by then, so this prompter
  // cannot take a question during Create().
  bool AskYesNo(const std::string& text) override {
    windowCursor = form->cursor().shape();
    panelCursor = form->MemoMessager->viewport()->cursor().shape();
    buttons = Buttons(*form);
    return ScriptedPrompter::AskYesNo(text);
  }
  TMainForm* form = nullptr;
  // Both begin as the arrow, so a note that was never taken cannot pass for the hourglass.
  Qt::CursorShape windowCursor = Qt::ArrowCursor, panelCursor = Qt::ArrowCursor;
  ButtonState buttons{};
};

TEST_F(RunStateTest, TheHourglassShowsWhileAStartRuns) {
  CursorNotingPrompter prompter;
  ctx.sv.prompter = &prompter;
  Services({Down(kApache)}, {Down(kMysql)});
  // Registered from another folder: the start asks whether to reinstall it.
  rt.launcher.ScriptOut("sc qc vavireri", "        BINARY_PATH_NAME   : /elsewhere/httpd -k runservice\r\n");
  // The reinstallation is refused and both services answer down throughout, so this start ends in
  // kStoppedQuarno.
  prompter.yesNoAnswers = {false, false};
  Create();
  // The form exists from Create() on, and the question comes with the click, so the pointer has to
  // be set between the two.
  prompter.form = form.get();
  form->ButtonRun->click();
  // Without a question the notes would still hold their initial values, and the comparisons below
  // would say nothing about the start.
  ASSERT_FALSE(prompter.questions.empty());
  EXPECT_EQ(prompter.windowCursor, Qt::WaitCursor);
  EXPECT_EQ(prompter.panelCursor, Qt::WaitCursor);
  // While the start runs, all three buttons are disabled, so neither a second start nor a stop can
  // be clicked into it. The stop caption still tells the state from before.
  EXPECT_EQ(prompter.buttons, (ButtonState{false, "正在启动", false, false, "已停止"}));
  EXPECT_EQ(Buttons(*form), kStoppedQuarno);
  EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
  // The text panel's viewport has a cursor of its own, which hides the window's. It needs the
  // hourglass separately and must get its text cursor back, not the arrow.
  EXPECT_EQ(form->MemoMessager->viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(RunStateTest, AnErrorDuringAStartIsShownAndLeavesAStartButton) {
  Services({Down(kApache)}, {Down(kMysql)});
  // Here "net start" raises an error instead of returning a result, so a message box names the
  // command. A service that merely stays down, as in AFailedStartReturnsToStopped, is told in the
  // log alone.
  rt.launcher.ScriptMissing("net start");
  Create();
  form->ButtonRun->click();
  ASSERT_EQ(rt.prompter.messages.size(), 1u);
  EXPECT_NE(rt.prompter.messages[0].find("net start vavireri"), std::string::npos) << rt.prompter.messages[0];
  EXPECT_EQ(Buttons(*form), kStoppedQuarno);
  EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor) << "no hourglass left behind";
}

TEST_F(PanelTest, UncheckingProtectionRewritesTheFilesAndGreysTheRow) {
  Create();
  // The number of programs run so far. Comparing against it later separates what the click
  // launched from what start-up launched.
  const std::size_t runs = rt.launcher.requests.size();
  form->apacheAuthToggle->click();
  EXPECT_FALSE(ctx.UserConfiguration.EnableApacheAuth);
  EXPECT_EQ(form->apacheAuthLabel->palette().color(QPalette::WindowText), QColor(128, 128, 128));
  EXPECT_FALSE(form->apacheAuthChangeBtn->isEnabled());
  EXPECT_EQ(rt.Read("apache/auth/.htaccess"), "");
  EXPECT_EQ(rt.launcher.requests.size(), runs) << "no password tool without protection";
  EXPECT_TRUE(rt.Read("runner/config.user.json").find("\"EnableApacheAuth\":false") != std::string::npos)
      << "saved with the files, so no other process turns them back";

  form->apacheAuthToggle->click();
  EXPECT_TRUE(ctx.UserConfiguration.EnableApacheAuth);
  EXPECT_TRUE(form->apacheAuthChangeBtn->isEnabled());
  EXPECT_EQ(form->apacheAuthLabel->palette().color(QPalette::WindowText), QColor(128, 0, 0));
  // Must hold before back() is read, and makes sure the last request belongs to this click and not
  // to start-up.
  ASSERT_GT(rt.launcher.requests.size(), runs);
  // The password is handed to the tool as the request's input.
  EXPECT_EQ(rt.launcher.requests.back().input, ctx.UserConfiguration.ApacheAuthPassword);
}

// The row follows the settings when the core redraws it (the account dialog, a failed switch); only
// the user's click runs the protection, never a redraw from inside an operation.
TEST_F(PanelTest, RedrawingTheAccessRowDoesNotRunTheProtectionAgain) {
  Create();
  const std::size_t runs = rt.launcher.requests.size();
  const std::string passwords = rt.Read("apache/auth/.htaccess");
  const std::string settings = rt.Read("runner/config.user.json");
  // An empty file would make the comparison below worthless, since a rewrite for switched-off
  // protection leaves it empty too.
  ASSERT_NE(passwords, "");

  ctx.UserConfiguration.EnableApacheAuth = false;
  // The setting is changed directly and the callback then asks the form to redraw, as the core
  // does. The tick has to follow, but a tick set by code must not be taken for the user's click,
  // which would rewrite the files and save the settings.
  ctx.authInfoChanged();
  EXPECT_FALSE(form->apacheAuthToggle->isChecked());
  EXPECT_FALSE(form->apacheAuthChangeBtn->isEnabled());
  EXPECT_EQ(rt.Read("apache/auth/.htaccess"), passwords) << "the files were rewritten by the redraw";
  EXPECT_EQ(rt.Read("runner/config.user.json"), settings);

  // The same in the other direction, where a mistaken click would show itself by running the
  // password tool.
  ctx.UserConfiguration.EnableApacheAuth = true;
  ctx.authInfoChanged();
  EXPECT_TRUE(form->apacheAuthToggle->isChecked());
  EXPECT_EQ(rt.launcher.requests.size(), runs) << "the password tool ran for a redraw";
}

TEST_F(PanelTest, ProtectionSwitchedOffInTheSettingsShowsAtStartUp) {
  // Stands in the file before Create(), so the box is unticked by start-up and not by a click. The
  // label shows the account from the file, while the password stays masked.
  rt.Write("runner/config.user.json", "{\"EnableApacheAuth\":false,\"ApacheAuthAccount\":\"web\"}");
  Create();
  EXPECT_FALSE(form->apacheAuthToggle->isChecked());
  EXPECT_FALSE(ctx.UserConfiguration.EnableApacheAuth) << "the toggle reads the same value back";
  EXPECT_EQ(Text(form->apacheAuthLabel->text()), "用户名:web 密码:******");
  EXPECT_EQ(form->apacheAuthLabel->palette().color(QPalette::WindowText), QColor(128, 128, 128));
  EXPECT_FALSE(form->apacheAuthChangeBtn->isEnabled());
  EXPECT_TRUE(form->copyAuthPassword->isEnabled()) << "the copy link is not touched";
  EXPECT_EQ(rt.Read("apache/auth/.htaccess"), "");
}

TEST_F(PanelTest, TheChangeLinkAndTheLabelOpenTheAccountDialog) {
  Create();
  form->show();
  for (ClickLabel* link : {form->apacheAuthChangeBtn, form->apacheAuthLabel}) {
    bool shown = false;
    // The click does not return until the dialog closes, so the check is queued beforehand and
    // runs while the dialog is open. reject() then ends the dialog and lets the click return;
    // without it the test would hang.
    QTimer::singleShot(0, authDialog, [&] {
      shown = authDialog->isVisible();
      authDialog->reject();
    });
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(shown) << Text(link->objectName());
  }
}

TEST_F(PanelTest, TheCopyLinkPutsThePasswordOnTheClipboardUntilThePointerLeaves) {
  // The clipboard is read back through Qt below, so the form gets a QtShell in place of the
  // scripted shell.
  QtShell shell(rt.shell);
  ctx.sv.shell = &shell;
  Create();
  form->show();
  // Emptied first, so that a password left by something earlier cannot pass for a successful copy.
  QGuiApplication::clipboard()->clear();
  QApplication::processEvents();
  // Taken after the events are processed, when the row has its final layout, and compared once the
  // caption has changed.
  const QRect place = form->copyAuthPassword->geometry();
  QTest::mouseClick(form->copyAuthPassword, Qt::LeftButton);
  EXPECT_EQ(Text(QGuiApplication::clipboard()->text()), ctx.UserConfiguration.ApacheAuthPassword);
  EXPECT_EQ(Text(form->copyAuthPassword->text()), "已复制");
  QApplication::processEvents();
  // The new caption has three characters against four in the old one. If the link shrank with it,
  // the pointer could end up outside, and the leave event would take the confirmation away at
  // once.
  EXPECT_EQ(form->copyAuthPassword->geometry(), place) << "the link stays under the pointer";
  // The leave is delivered by hand, since no real pointer moves here. sendEvent() handles it
  // before returning and does not take ownership, so an event on the stack is fine.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(form->copyAuthPassword, &leave);
  EXPECT_EQ(Text(form->copyAuthPassword->text()), "复制密码");
}

TEST_F(PanelTest, TheTrayIconStaysAndMinimisingHidesTheWindowInIt) {
  Create();
  // Replaces the question to the system, so the result does not depend on whether the machine
  // running the test has a tray.
  form->trayAvailable = [] { return true; };
  form->show();
  form->TrayIcon1Click();  // a click while shown does nothing
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->TrayIcon1->isVisible()) << "the state at a glance while the window shows";

  form->showMinimized();
  // The window is hidden in answer to the change of its state, so the events have to be processed
  // before its visibility is checked.
  QApplication::processEvents();
  EXPECT_TRUE(form->TrayIcon1->isVisible());
  EXPECT_FALSE(form->isVisible()) << "off the taskbar";
  EXPECT_EQ(Text(form->TrayIcon1->toolTip().section('\n', 0, 0)), Text(form->windowTitle()));

  form->TrayIcon1Click();
  QApplication::processEvents();
  EXPECT_TRUE(form->isVisible());
  // Showing the window is not enough: it must also leave the minimised state, or it would come
  // back as a mere taskbar entry.
  EXPECT_FALSE(form->isMinimized());
  EXPECT_TRUE(form->TrayIcon1->isVisible());
}

TEST_F(PanelTest, WithoutATrayMinimisingKeepsTheWindowOnTheTaskbar) {
  Create();
  form->trayAvailable = [] { return false; };
  form->show();
  form->showMinimized();
  QApplication::processEvents();
  // Without a tray icon a hidden window would leave the user nothing to click to get it back, so
  // it stays visible to Qt and merely minimised.
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->isMinimized());
  EXPECT_FALSE(form->TrayIcon1->isVisible());
}

TEST_F(PanelTest, ExitWhileRunningSavesAndTellsTheServicesKeepRunning) {
  Create();
  form->show();
  // Start-up has left a settings file, so it is removed here; when it exists again afterwards, the
  // exit has written it.
  std::filesystem::remove(rt.root / "runner/config.user.json");
  form->MenuItemExit->trigger();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(rt.prompter.messages,
            std::vector<std::string>{"退出后服务会在后台继续运行，要停止服务请重新打开此程序进行操作。"});
  EXPECT_NE(rt.Read("runner/config.user.json").find("\"language\":\"zh_cn\""), std::string::npos);
}

TEST_F(PanelTest, ClosingWhileStoppedSavesWithoutAMessage) {
  Services({Down(kApache)}, {Down(kMysql)});
  Create();
  form->show();
  std::filesystem::remove(rt.root / "runner/config.user.json");
  // Takes the window's own close instead of the menu's exit. The settings are saved all the same,
  // but with the services down there is nothing to tell about them running on.
  form->close();
  EXPECT_TRUE(rt.prompter.messages.empty());
  EXPECT_TRUE(rt.Exists("runner/config.user.json"));
}

// A prompter whose message box is answered by a close of the main window, as a window manager's
// close can arrive while a handler waits.
class ClosingPrompter : public ScriptedPrompter {
 public:
  // The base class records the text first, so a size of 1 means the first message. The check keeps
  // a further message, such as one raised by the closing itself, from calling close() again.
  void ShowMessage(const std::string& text) override {
    ScriptedPrompter::ShowMessage(text);
    if (messages.size() == 1) form->close();
  }
  TMainForm* form = nullptr;
};

TEST_F(PanelTest, ACloseDuringAHandlerWaitsForItsEnd) {
  ClosingPrompter prompter;
  ctx.sv.prompter = &prompter;
  Services({Down(kApache)}, {Down(kMysql)});
  Create();
  // The message comes from the click on the database item below, so setting the pointer after
  // Create() is early enough.
  prompter.form = form.get();
  form->show();
  form->MenuItemDatabase->trigger();  // services down: a message box
  EXPECT_TRUE(form->isVisible()) << "the handler has not ended yet when the close arrives";
  // The close was put off, not dropped: once the handler has returned, the next turn of the event
  // loop carries it out, including the saving of the settings.
  QApplication::processEvents();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(rt.Exists("runner/config.user.json"));
}

}  // namespace
}  // namespace runner::testing
