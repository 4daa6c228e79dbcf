// The main window's menu, as one table: each row is an item with its caption in the user's language,
// its shortcut, what it runs and when it shows. Adding an item is adding a row.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <utility>

#include "core/dbpassword/mysql_password.h"
#include "core/launch/command_runner.h"
#include "core/lifecycle/config_files.h"
#include "core/lifecycle/startup.h"
#include "core/lifecycle/texts.h"
#include "core/links/links.h"
#include "core/maintenance/backup.h"
#include "core/maintenance/init_bat.h"
#include "core/maintenance/logs.h"
#include "core/services/service_query.h"
#include "core/start/run_state.h"
#include "gui/config_port_dialog.h"
#include "gui/main_form.h"
#include "gui/qt_platform.h"

namespace runner {

namespace {

// The order of rows carries the structure: a Menu row opens a menu, and the Item and Separator
// rows after it land there until the next Menu row. A BarItem goes to the bar and leaves the
// current menu as it was.
enum class RowKind {
  Menu,       // a menu of the menu bar; the items below go into it
  Item,       // an item of the current menu
  BarItem,    // an item on the menu bar itself
  Separator,  // a line in the current menu
};

struct MenuRow {
  RowKind kind;
  const char* name;  // the object name
  // The access key (Alt+letter on the bar, the letter in an open menu), one of its own in each menu.
  char mnemonic = 0;
  // Where the window keeps it, for the handlers and tests that reach it by name; may be null.
  QMenu* TMainForm::*menu = nullptr;
  // Null for menus and separators; the passes over the table after building skip such a row or
  // treat it as a menu.
  QAction* TMainForm::*action = nullptr;
  // Null keeps the design caption in every language, unless shownText supplies one, as for
  // MenuItemXampp.
  std::string MainWindowTexts::*text = nullptr;    // the caption in the user's language
  MenuText MainWindowTexts::*shownText = nullptr;  // or the caption and whether the item shows
  // Empty means no shortcut. It must not be null, because BuildMenu reads its first character.
  const char* shortcut = "";
  // BuildMenu wraps this call in Handle. A plain function pointer is enough because the lambdas in
  // the table capture nothing.
  void (*run)(Context& ctx) = nullptr;        // the core operation it runs, as one handler
  // Takes precedence over run when both are set. It is connected directly, without the Handle
  // wrapper that run gets, so the handler itself has to call Handle, as MenuItem2Click does.
  void (TMainForm::*slot)() = nullptr;        // or the window's own handler
  // Applies only while the menu is built; a later shownText or shownIf decides the visibility
  // anew, so a hidden row with neither would stay hidden.
  bool hidden = false;                        // hidden until a rule shows it
  bool StartupOutcome::*shownIf = nullptr;    // after start-up: shown when this is true
  // Until the outcome is applied the item stays enabled, since building never disables one.
  bool StartupOutcome::*enabledIf = nullptr;  // after start-up: enabled when this is true
  // The same string serves as the argument for ApplyLanguage and as the value compared with the
  // catalog's current code, so it must match the catalog's spelling exactly.
  const char* languageCode = nullptr;         // a language item: ticked while its language is loaded
};

void OpenLog(Context& ctx, LogItem item) { OpenLogFolder(ctx, item); }

const MenuRow kMenu[] = {
    {.kind = RowKind::BarItem,
     .name = "MenuItemRunCommands",
     .mnemonic = 'R',
     .action = &TMainForm::MenuItemRunCommands,
     .text = &MainWindowTexts::runCommands,
     .run = RunCommandsFlow,
     .hidden = true,
     .shownIf = &StartupOutcome::runCommandsVisible},

    {.kind = RowKind::Menu,
     .name = "MenuItemService",
     .mnemonic = 'S',
     .menu = &TMainForm::MenuItemService,
     .text = &MainWindowTexts::service},
    {.kind = RowKind::Item,
     .name = "MenuItem2",
     .mnemonic = 'P',
     .action = &TMainForm::MenuItem2,
     .text = &MainWindowTexts::configPort,
     .slot = &TMainForm::MenuItem2Click},
    {.kind = RowKind::Separator, .name = "MenuItem1"},
    {.kind = RowKind::Item,
     .name = "MenuItemViewService",
     .mnemonic = 'V',
     .action = &TMainForm::MenuItemViewService,
     .text = &MainWindowTexts::viewService,
     .shortcut = "Ctrl+V",
     .run = ViewServices},
    {.kind = RowKind::Item,
     .name = "MenuItemUninstallService",
     .mnemonic = 'R',
     .action = &TMainForm::MenuItemUninstallService,
     .text = &MainWindowTexts::uninstallService,
     .shortcut = "Ctrl+U",
     .slot = &TMainForm::MenuItemUninstallServiceClick},

    {.kind = RowKind::Menu,
     .name = "MenuItemPassword",
     .mnemonic = 'P',
     .menu = &TMainForm::MenuItemPassword,
     .text = &MainWindowTexts::password},
    {.kind = RowKind::Item,
     .name = "MenuItemChangeAuthAccount",
     .mnemonic = 'A',
     .action = &TMainForm::MenuItemChangeAuthAccount,
     .text = &MainWindowTexts::changeAuthAccount,
     .slot = &TMainForm::apacheAuthChangeBtnClick},
    {.kind = RowKind::Item,
     .name = "MenuItemConfirmMysqlPassword",
     .mnemonic = 'D',
     .action = &TMainForm::MenuItemConfirmMysqlPassword,
     .text = &MainWindowTexts::confirmMysqlPassword,
     .run = [](Context& ctx) { ConfirmMySqlPassword(ctx); }},

    {.kind = RowKind::Menu,
     .name = "MenuItemLog",
     .mnemonic = 'L',
     .menu = &TMainForm::MenuItemLog,
     .text = &MainWindowTexts::log},
    {.kind = RowKind::Item,
     .name = "MenuItemProductLog",
     .mnemonic = 'L',
     .action = &TMainForm::MenuItemProductLog,
     .shownText = &MainWindowTexts::productLog,
     .run = [](Context& ctx) { OpenLog(ctx, LogItem::Product); }},
    {.kind = RowKind::Item,
     .name = "MenuItemProductProLog",
     .mnemonic = 'P',
     .action = &TMainForm::MenuItemProductProLog,
     .shownText = &MainWindowTexts::productProLog,
     .run = [](Context& ctx) { OpenLog(ctx, LogItem::ProductPro); }},
    {.kind = RowKind::Item,
     .name = "MenuItemAll3Log",
     .mnemonic = '3',
     .action = &TMainForm::MenuItemAll3Log,
     .shownText = &MainWindowTexts::all3Log,
     .run = [](Context& ctx) { OpenLog(ctx, LogItem::All3); },
     .hidden = true},
    {.kind = RowKind::Item,
     .name = "MenuItemApacheLog",
     .mnemonic = 'A',
     .action = &TMainForm::MenuItemApacheLog,
     .text = &MainWindowTexts::apacheLog,
     .run = [](Context& ctx) { OpenLog(ctx, LogItem::Apache); }},
    {.kind = RowKind::Item,
     .name = "MenuItemMysqlLog",
     .mnemonic = 'M',
     .action = &TMainForm::MenuItemMysqlLog,
     .text = &MainWindowTexts::mysqlLog,
     .run = [](Context& ctx) { OpenLog(ctx, LogItem::Mysql); }},
    {.kind = RowKind::Item,
     .name = "MenuItemPhpLog",
     .mnemonic = 'H',
     .action = &TMainForm::MenuItemPhpLog,
     .text = &MainWindowTexts::phpLog,
     .run = [](Context& ctx) { OpenLog(ctx, LogItem::Php); }},
    {.kind = RowKind::Item,
     .name = "MenuItemMailLog",
     .mnemonic = 'I',
     .action = &TMainForm::MenuItemMailLog,
     .text = &MainWindowTexts::mailLog,
     .run = [](Context& ctx) { OpenLog(ctx, LogItem::Mail); }},

    {.kind = RowKind::Menu,
     .name = "MenuItemTool",
     .mnemonic = 'T',
     .menu = &TMainForm::MenuItemTool,
     .text = &MainWindowTexts::tool},
    {.kind = RowKind::Item,
     .name = "MenuItemInitBat",
     .mnemonic = 'G',
     .action = &TMainForm::MenuItemInitBat,
     .text = &MainWindowTexts::initBat,
     .shortcut = "Ctrl+I",
     .run = [](Context& ctx) { InitBatMenu(ctx); },
     .enabledIf = &StartupOutcome::initBatEnabled},
    {.kind = RowKind::Item,
     .name = "MenuItemDatabase",
     .mnemonic = 'D',
     .action = &TMainForm::MenuItemDatabase,
     .text = &MainWindowTexts::database,
     .shortcut = "Ctrl+D",
     .run = OpenDatabase},
    {.kind = RowKind::Item,
     .name = "MenuItemBackup",
     .mnemonic = 'B',
     .action = &TMainForm::MenuItemBackup,
     .text = &MainWindowTexts::backup,
     .shortcut = "Ctrl+B",
     .run = [](Context& ctx) { BackupMenu(ctx); },
     .enabledIf = &StartupOutcome::backupEnabled},

    {.kind = RowKind::Menu,
     .name = "MenuItemLang",
     .mnemonic = 'A',
     .menu = &TMainForm::MenuItemLang,
     .text = &MainWindowTexts::lang},
    {.kind = RowKind::Item,
     .name = "MenuItemZhcn",
     .mnemonic = 'S',
     .action = &TMainForm::MenuItemZhcn,
     .text = &MainWindowTexts::zhcn,
     .slot = &TMainForm::ChangeLangMenuItemClick,
     .languageCode = "zh_cn"},
    {.kind = RowKind::Item,
     .name = "MenuItemZhtw",
     .mnemonic = 'T',
     .action = &TMainForm::MenuItemZhtw,
     .text = &MainWindowTexts::zhtw,
     .slot = &TMainForm::ChangeLangMenuItemClick,
     .languageCode = "zh_tw"},
    {.kind = RowKind::Item,
     .name = "MenuItemEn",
     .mnemonic = 'E',
     .action = &TMainForm::MenuItemEn,
     .text = &MainWindowTexts::en,
     .slot = &TMainForm::ChangeLangMenuItemClick,
     .languageCode = "en"},

    {.kind = RowKind::Menu,
     .name = "MenuItemHelp",
     .mnemonic = 'H',
     .menu = &TMainForm::MenuItemHelp,
     .text = &MainWindowTexts::help},
    {.kind = RowKind::Item,
     .name = "MenuItemOfficialSite",
     .mnemonic = 'O',
     .action = &TMainForm::MenuItemOfficialSite,
     .text = &MainWindowTexts::officialSite,
     .shortcut = "Ctrl+O",
     .slot = &TMainForm::ButtonQnOfficalClick},
    {.kind = RowKind::Item,
     .name = "MenuItemOfficialHelp",
     .mnemonic = 'D',
     .action = &TMainForm::MenuItemOfficialHelp,
     .text = &MainWindowTexts::officialHelp,
     .run = [](Context& ctx) { OpenLink(ctx, Link::Help); }},
    {.kind = RowKind::Item,
     .name = "MenuItemXampp",
     .mnemonic = 'X',
     .action = &TMainForm::MenuItemXampp,
     .run = [](Context& ctx) { OpenLink(ctx, Link::Xampp); }},
    {.kind = RowKind::Separator, .name = "MenuItem16"},
    {.kind = RowKind::Item,
     .name = "MenuItemFlowChart",
     .mnemonic = 'F',
     .action = &TMainForm::MenuItemFlowChart,
     .text = &MainWindowTexts::flowChart,
     .run = [](Context& ctx) { OpenLink(ctx, Link::FlowChart); },
     .shownIf = &StartupOutcome::flowChartVisible},
    {.kind = RowKind::Item,
     .name = "MenuItemFaq",
     .mnemonic = 'A',
     .action = &TMainForm::MenuItemFaq,
     .text = &MainWindowTexts::faq,
     .shortcut = "Ctrl+F",
     .run = [](Context& ctx) { OpenLink(ctx, Link::Faq); }},
    {.kind = RowKind::Item,
     .name = "MenuItemForum",
     .mnemonic = 'R',
     .action = &TMainForm::MenuItemForum,
     .text = &MainWindowTexts::forum,
     .shortcut = "Ctrl+T",
     .run = [](Context& ctx) { OpenLink(ctx, Link::Forum); }},

    {.kind = RowKind::BarItem,
     .name = "MenuItemExit",
     .mnemonic = 'X',
     .action = &TMainForm::MenuItemExit,
     .text = &MainWindowTexts::exit,
     .slot = &TMainForm::MenuItemExitClick},
};

}  // namespace

void TMainForm::BuildMenu() {
  QMenuBar* bar = menuBar();
  QMenu* current = nullptr;
  for (const MenuRow& row : kMenu) {
    // As designed until the first show applies the user's language.
    const QString caption = WithMnemonic(Design(row.name), row.mnemonic);
    if (row.kind == RowKind::Menu) {
      current = bar->addMenu(caption);
      current->setObjectName(row.name);
      if (row.menu != nullptr) this->*row.menu = current;
      continue;
    }
    if (row.kind == RowKind::Separator) {
      current->addSeparator()->setObjectName(row.name);
      continue;
    }
    QWidget* owner = row.kind == RowKind::BarItem ? static_cast<QWidget*>(bar) : current;
    auto* action = new QAction(caption, owner);
    action->setObjectName(row.name);
    if (*row.shortcut != '\0') action->setShortcut(QKeySequence(row.shortcut));
    owner->addAction(action);
    if (row.languageCode != nullptr) {
      // Each language item carries its code in its hint.
      action->setCheckable(true);
      action->setStatusTip(QString::fromUtf8(row.languageCode));
      action->setData(QString::fromUtf8(row.languageCode));
    }
    if (row.hidden) action->setVisible(false);
    if (row.slot != nullptr) {
      connect(action, &QAction::triggered, this, row.slot);
    } else if (row.run != nullptr) {
      connect(action, &QAction::triggered, this,
              [this, run = row.run] { Handle([this, run] { run(ctx_); }); });
    }
    if (row.action != nullptr) this->*row.action = action;
  }
}

namespace {

// The access keys the configuration menu's items were designed with; an item added since has none.
char ConfigAccessKey(const std::string& key) {
  if (key == "apache") return 'A';
  if (key == "mysql") return 'M';
  if (key == "php") return 'H';
  return 0;
}

}  // namespace

void TMainForm::BuildConfigMenu() {
  MenuItemService->addSeparator();
  MenuItemConfigFiles = MenuItemService->addMenu(WithMnemonic(Q(ConfigFilesMenuCaption(ctx_)), 'F'));
  MenuItemConfigFiles->setObjectName("MenuItemConfigFiles");
  const std::vector<ConfigTemplate> templates = ConfigTemplates(ctx_);
  for (std::size_t i = 0; i < templates.size(); ++i) {
    QAction* item = MenuItemConfigFiles->addAction(Q(ConfigTemplateCaption(ctx_, templates[i])));
    item->setObjectName("MenuItemConfig" + Capitalized(templates[i].key));
    connect(item, &QAction::triggered, this, [this, i] {
      Handle([this, i] {
        const ConfigTemplate t = ConfigTemplates(ctx_)[i];
        if (EditConfigTemplate(ctx_, t)) WatchTemplate(t.path);
      });
    });
    MenuItemConfigFile.push_back(item);
  }
  templateSettle_.setSingleShot(true);
  templateSettle_.setInterval(400);
  connect(&templateWatch_, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
    if (!templatesSaved_.contains(path)) templatesSaved_.append(path);
    // An editor that saves by replacing the file ends the watch on the old one.
    if (!templateWatch_.files().contains(path)) templateWatch_.addPath(path);
    templateSettle_.start();
  });
  connect(&templateSettle_, &QTimer::timeout, this, &TMainForm::TemplateChanged);
}

void TMainForm::WatchTemplate(const std::string& path) {
  if (!templateWatch_.files().contains(Q(path))) templateWatch_.addPath(Q(path));
}

void TMainForm::TemplateChanged() {
  // One handler at a time: a save during a start or a box waits for its end.
  if (busy_ > 0 || ComputeStatusView(ctx_).busy) {
    templateSettle_.start();
    return;
  }
  const QStringList saved = std::exchange(templatesSaved_, {});
  for (const ConfigTemplate& t : ConfigTemplates(ctx_)) {
    if (!saved.contains(Q(t.path))) continue;
    Handle([this, t] { ConfigTemplateSaved(ctx_, t); });
    break;  // one offer; a restart applies every template
  }
}

void TMainForm::ApplyMenuTexts(const MainWindowTexts& texts) {
  MenuItemConfigFiles->setTitle(WithMnemonic(Q(texts.configFiles), 'F'));
  const std::vector<ConfigTemplate> templates = ConfigTemplates(ctx_);
  for (std::size_t i = 0; i < templates.size() && i < MenuItemConfigFile.size(); ++i) {
    MenuItemConfigFile[i]->setText(
        WithMnemonic(Q(ConfigTemplateCaption(ctx_, templates[i])), ConfigAccessKey(templates[i].key)));
  }
  for (const MenuRow& row : kMenu) {
    QObject* item = row.kind == RowKind::Menu
                        ? static_cast<QObject*>(this->*row.menu)
                        : (row.action != nullptr ? static_cast<QObject*>(this->*row.action) : nullptr);
    if (item == nullptr) continue;
    if (row.kind == RowKind::Menu) {
      if (row.text != nullptr)
        static_cast<QMenu*>(item)->setTitle(WithMnemonic(Q(texts.*row.text), row.mnemonic));
      continue;
    }
    auto* action = static_cast<QAction*>(item);
    if (row.text != nullptr) action->setText(WithMnemonic(Q(texts.*row.text), row.mnemonic));
    if (row.shownText != nullptr) {
      const MenuText& shown = texts.*row.shownText;
      if (!shown.caption.empty()) action->setText(WithMnemonic(Q(shown.caption), row.mnemonic));
      action->setVisible(shown.visible);
    }
    if (row.languageCode != nullptr) action->setChecked(ctx_.catalog.currentCode == row.languageCode);
  }
}

// A start-up stopped by an error leaves the menu as designed, like the steps it did not reach.
void TMainForm::ApplyStartupMenu(const StartupOutcome& outcome) {
  for (const MenuRow& row : kMenu) {
    if (row.action == nullptr) continue;
    QAction* action = this->*row.action;
    // Works in both directions: MenuItemRunCommands is built hidden and appears on true, while
    // MenuItemFlowChart is built visible and disappears on false. Rows without a rule keep their
    // state.
    if (row.shownIf != nullptr) action->setVisible(outcome.*row.shownIf);
    if (row.enabledIf != nullptr) action->setEnabled(outcome.*row.enabledIf);
  }
}

// The dialog is null until Open has made it, and a click before then does nothing. exec blocks
// inside Handle until the dialog is closed.
void TMainForm::MenuItem2Click() {
  Handle([this] {
    if (portDialog_ != nullptr) portDialog_->exec();
  });
}

// Qt flips a checkable action before it emits triggered, so the handler flips it back first. With
// "en" loaded, a click on MenuItemZhcn ticks it, the tick is removed, and only then is "zh_cn"
// applied; a click on MenuItemEn gets its lost tick back. setChecked emits toggled, not triggered,
// so this does not call the handler again.
void TMainForm::ChangeLangMenuItemClick() {
  auto* item = qobject_cast<QAction*>(sender());
  // sender() is set only during a signal's delivery, so a direct call of this slot ends here.
  if (item == nullptr) return;
  // The tick follows the loaded language, not the click: a language that fails to load keeps the old one.
  item->setChecked(!item->isChecked());
  const std::string code = S(item->data().toString());
  Handle([this, code] { ApplyLanguage(code); });
}
}  // namespace runner
