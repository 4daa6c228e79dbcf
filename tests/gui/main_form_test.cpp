// The main window: its design state, start-up, languages, run state, access row, tray and close.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

#include "gui/qt_platform.h"
#include "gui_fixture.h"

namespace runner::testing {
namespace {

struct ButtonState {
  bool runEnabled;
  std::string run;
  bool visitEnabled;
  bool stopEnabled;
  std::string stop;
  bool operator==(const ButtonState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ButtonState& b) {
  return os << "run " << b.runEnabled << " '" << b.run << "', visit " << b.visitEnabled << ", stop "
            << b.stopEnabled << " '" << b.stop << "'";
}

ButtonState Buttons(const TMainForm& f) {
  return {f.ButtonRun->isEnabled(), Text(f.ButtonRun->text()), f.ButtonVisit->isEnabled(),
          f.ButtonStop->isEnabled(), Text(f.ButtonStop->text())};
}

const ButtonState kDesign{true, "启动", false, false, "已停止"};
const ButtonState kRunning{false, "正在运行", true, true, "停止"};
const ButtonState kStoppedQuarno{true, "启动Quarno", false, false, "已停止"};

TEST_F(PanelTest, DesignStateBeforeStartUp) {
  form = std::make_unique<TMainForm>(ctx);
  TMainForm& f = *form;
  EXPECT_EQ(Text(f.windowTitle()), "Quarno集成运行环境");
  EXPECT_EQ(f.centralWidget()->size(), QSize(551, 365));
  EXPECT_EQ(f.minimumSize(), QSize(550, 130));
  EXPECT_EQ(Buttons(f), kDesign);
  EXPECT_EQ(f.ButtonRun->geometry(), QRect(15, 11, 112, 40));
  EXPECT_EQ(f.ButtonVisit->geometry(), QRect(151, 11, 112, 40));
  EXPECT_EQ(f.ButtonStop->geometry(), QRect(287, 11, 112, 40));
  EXPECT_EQ(f.ButtonQnOffical->geometry(), QRect(423, 11, 112, 40));
  EXPECT_EQ(Text(f.ButtonQnOffical->text()), "官网");
  EXPECT_TRUE(f.ButtonQnOffical->isEnabled());

  EXPECT_EQ(f.MemoMessager->geometry(), QRect(8, 64, 531, 258));
  EXPECT_TRUE(f.MemoMessager->isReadOnly());
  EXPECT_EQ(f.MemoMessager->font().pixelSize(), 15);
  EXPECT_EQ(f.FlowPanel1->geometry(), QRect(8, 330, 529, 32));
  EXPECT_TRUE(f.apacheAuthToggle->isChecked());
  EXPECT_EQ(Text(f.apacheAuthToggle->text()), "启用访问验证");
  EXPECT_TRUE(f.apacheAuthLabel->font().bold());
  EXPECT_EQ(f.apacheAuthLabel->palette().color(QPalette::WindowText), QColor(128, 128, 128));
  EXPECT_EQ(Text(f.apacheAuthChangeBtn->text()), "修改");
  EXPECT_EQ(Text(f.copyAuthPassword->text()), "复制密码");
  EXPECT_TRUE(f.copyAuthPassword->font().underline());
  EXPECT_EQ(f.copyAuthPassword->cursor().shape(), Qt::PointingHandCursor);

  // The message panel grows with the window; the access row stays at the bottom.
  f.show();
  f.resize(700, 520);
  QApplication::processEvents();
  const QSize client = f.centralWidget()->size();
  EXPECT_GT(client.width(), 551);
  EXPECT_EQ(f.MemoMessager->geometry(), QRect(8, 64, client.width() - 20, client.height() - 107));
  EXPECT_EQ(f.FlowPanel1->geometry(), QRect(8, client.height() - 35, client.width() - 22, 32));

  EXPECT_EQ(Captions(f.menuBar()->actions()),
            (std::vector<std::string>{"服务", "密码", "日志", "工具", "语言", "帮助", "退出"}))
      << "the run-commands item is hidden as designed";
  EXPECT_EQ(Captions(f.MenuItemService->actions()), (std::vector<std::string>{"配置端口", "-", "查看服务", "卸载服务"}));
  EXPECT_EQ(Captions(f.MenuItemPassword->actions()), (std::vector<std::string>{"访问验证账号", "数据库密码"}));
  EXPECT_EQ(Captions(f.MenuItemLog->actions()),
            (std::vector<std::string>{"站点日志", "专业版日志", "Apache 日志", "Mysql 日志", "PHP 日志"}));
  EXPECT_FALSE(f.MenuItemAll3Log->isVisible());
  EXPECT_EQ(Captions(f.MenuItemTool->actions()), (std::vector<std::string>{"生成脚本", "数据库", "备份"}));
  EXPECT_EQ(Captions(f.MenuItemLang->actions()), (std::vector<std::string>{"中文简体", "中文繁体", "English"}));
  EXPECT_EQ(Captions(f.MenuItemHelp->actions()),
            (std::vector<std::string>{"Quarno官网", "帮助文档", "XAMPP", "-", "流程图", "常见问题", "官方论坛"}));
  EXPECT_EQ(f.menuBar()->actions().front(), f.MenuItemRunCommands);

  const std::pair<QAction*, const char*> shortcuts[] = {
      {f.MenuItemViewService, "Ctrl+V"}, {f.MenuItemUninstallService, "Ctrl+U"}, {f.MenuItemInitBat, "Ctrl+I"},
      {f.MenuItemDatabase, "Ctrl+D"},    {f.MenuItemBackup, "Ctrl+B"},           {f.MenuItemOfficialSite, "Ctrl+O"},
      {f.MenuItemFaq, "Ctrl+F"},         {f.MenuItemForum, "Ctrl+T"}};
  for (const auto& [item, keys] : shortcuts) EXPECT_EQ(item->shortcut(), QKeySequence(keys)) << keys;
  EXPECT_EQ(Text(f.MenuItemZhcn->statusTip()), "zh_cn");
  EXPECT_EQ(Text(f.MenuItemZhtw->statusTip()), "zh_tw");
  EXPECT_EQ(Text(f.MenuItemEn->statusTip()), "en");

  EXPECT_FALSE(f.TrayIcon1->isVisible());
  EXPECT_EQ(Text(f.TrayIcon1->toolTip()), "打开Quarno集成运行环境");
  EXPECT_TRUE(rt.launcher.requests.empty()) << "nothing runs before the start-up sequence";
}

TEST_F(PanelTest, BothServicesRunningOpenInTheRunningStateAndFirstShowAppliesTheLanguage) {
  Create();
  TMainForm& f = *form;
  EXPECT_EQ(Buttons(f), kRunning);
  EXPECT_EQ(MemoLines().at(1), "控制面板 1.3.5");
  EXPECT_TRUE(f.MemoMessager->textCursor().atEnd());
  EXPECT_TRUE(f.MenuItemBackup->isEnabled());
  EXPECT_FALSE(f.MenuItemInitBat->isEnabled());
  EXPECT_TRUE(f.MenuItemFlowChart->isVisible());
  EXPECT_FALSE(f.MenuItemRunCommands->isVisible());
  EXPECT_EQ(Text(f.apacheAuthLabel->text()), "用户名:quarno 密码:******");
  EXPECT_EQ(f.apacheAuthLabel->palette().color(QPalette::WindowText), QColor(128, 0, 0));
  EXPECT_EQ(Text(f.windowTitle()), "Quarno集成运行环境") << "the title changes at the first show";

  f.show();
  EXPECT_EQ(Text(f.windowTitle()), "Quarno集成运行环境 1.3.5");
  EXPECT_EQ(Text(f.TrayIcon1->toolTip()), "Quarno集成运行环境 1.3.5");
  EXPECT_EQ(Text(f.ButtonVisit->text()), "访问Quarno");
  EXPECT_EQ(Text(f.ButtonQnOffical->text()), "Quarno官网");
  EXPECT_EQ(Text(f.MenuItemBackup->text()), "备份Quarno");
  EXPECT_EQ(Text(f.MenuItemDatabase->text()), "数 据 库");
  EXPECT_EQ(Text(f.MenuItemChangeAuthAccount->text()), "Apache 访问密码");
  EXPECT_EQ(Text(f.apacheAuthToggle->text()), "启用 Apache 用户访问验证");
  EXPECT_EQ(Buttons(f), kRunning);
  EXPECT_TRUE(f.MenuItemZhcn->isChecked());
  EXPECT_FALSE(f.MenuItemEn->isChecked());
  EXPECT_TRUE(rt.prompter.messages.empty());
}

// Which menu items start-up shows, by product id and debug mode.
TEST_F(PanelTest, StartUpAdjustsTheMenuToTheProductAndTheDebugMode) {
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
    Panel p;
    p.UseProducts(c.ids, c.debugMode, c.extraKeys);
    p.Create();
    EXPECT_EQ(p.form->MenuItemRunCommands->isVisible(), c.runCommands);
    EXPECT_EQ(p.form->MenuItemFlowChart->isVisible(), c.flowChart);
    EXPECT_EQ(p.form->MenuItemInitBat->isEnabled(), c.initBat);
    EXPECT_TRUE(p.rt.prompter.messages.empty()) << p.rt.prompter.messages.front();
  }
}

}  // namespace
}  // namespace runner::testing
