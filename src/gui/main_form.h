#pragma once
// The main window: three run buttons and the maker's site button, the message panel, the access row,
// the menu and the tray icon. Every handler calls one core operation and renders what changed.
// main_form.cpp holds the window and its run state, main_form_menu.cpp the menu, main_form_access.cpp
// the access row, main_form_tray.cpp the status bar and the tray icon.
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTranslator>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/context.h"
#include "core/lifecycle/texts.h"
#include "core/start/run_state.h"

class QAction;
class QCheckBox;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace runner {

class MemoSink;
class TConfigPortDialog;
class TAuthConfigDialogForm;

// The application icon, drawn at every size from 16 to 256 pixels.
QIcon AppIcon();
// The tray's icon for a look of the stack, at every size, with the badge of that look.
QIcon StateIcon(StackLook look);

// The status bar's address: a link that is cut with an ellipsis where the bar is too narrow for it
// (its tooltip holds it whole), and a keyboard stop only while there is an address.
class AddressLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  void SetAddress(const QString& address);
  const QString& Address() const { return address_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Render();
  QString address_;
};

// A line of plain text that a bar too narrow for it shows cut in its middle, so that its end (the
// seconds a wait has lasted) stays in sight; its text and its tooltip hold it whole.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  void SetWholeText(const QString& text);
  // What the label shows at its width now.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A label that answers a click and tells when the pointer leaves it (the links of the access row).
// Made focusable, it is also a keyboard link: Enter or Space activate it, and losing the focus counts
// as the pointer leaving.
class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 signals:
  void clicked();
  void left();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

struct StartupOutcome;

// The panel's main window (TMainForm is the name the rest of the program and its tests know it by).
class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window in its design state; FormCreate runs the start-up sequence.
  explicit TMainForm(Context& ctx, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The program's order: the start-up sequence (FormCreate), then the two dialogs, made after it
  // because the account dialog copies the loaded settings.
  void Open();
  // The path or prerequisite check refused, or another panel has the runtime: the program ends without
  // showing the window or saving.
  bool QuitRequested() const { return quit_; }
  // Another panel runs on this runtime: this one did not open, and asks that one to the front
  // (AskOtherPanelToFront) once the system lets it take the foreground.
  bool OtherPanelHolds() const { return otherPanel_; }
  void AskOtherPanelToFront();
  // How often the window reads again what may have changed behind it (RereadRunState), besides each
  // time it is activated; and how soon another panel's request to come to the front is seen.
  static constexpr int kRereadMs = 1000;
  // Whether the window looks by itself (the timer and each activation); on unless turned off.
  void LookBehindAutomatically(bool on);
  // What the timer and each activation run: a request of another panel to come to the front, and the
  // state read again (RereadRunState), between handlers only.
  void Reread();
  // The dialogs Open made (children of this window).
  TConfigPortDialog* PortDialog() const { return portDialog_; }
  TAuthConfigDialogForm* AuthDialog() const { return authDialog_; }
  // Fits the window into the screen's available area (a large scale can make the designed size
  // taller than the screen) and centres it there.
  void CenterOnScreen();

  void ApplyLanguage(const std::string& code);
  void UpdateApacheAuthInfo();

  // Whether minimising may hide the window in the notification area; without a tray the window
  // stays on the taskbar, or it could not be brought back.
  std::function<bool()> trayAvailable;
  // The system's own call that brings the window to the front (Host::BringToFront), after Qt's; may
  // stay empty.
  std::function<void(std::uintptr_t)> nativeFront;

  // Controls, named as the rest of the program calls them.
  QPushButton* ButtonRun = nullptr;
  QPushButton* ButtonVisit = nullptr;
  QPushButton* ButtonStop = nullptr;
  QPushButton* ButtonQnOffical = nullptr;
  QPlainTextEdit* MemoMessager = nullptr;
  QWidget* FlowPanel1 = nullptr;  // the access row, wrapping as the window narrows
  QCheckBox* apacheAuthToggle = nullptr;
  ClickLabel* apacheAuthLabel = nullptr;
  ClickLabel* apacheAuthChangeBtn = nullptr;
  ClickLabel* copyAuthPassword = nullptr;
  QSystemTrayIcon* TrayIcon1 = nullptr;  // shown from the first show on, where there is a tray

  // The state at a glance, at the bottom of the window: each server's state and port, the product's
  // address while running, a busy indicator during a start, stop or removal.
  std::vector<QLabel*> statusServers;  // one per server, in the table's order
  QLabel* statusApache = nullptr;      // Apache's and MySQL's of them
  QLabel* statusMysql = nullptr;
  AddressLabel* statusAddress = nullptr;
  QLabel* statusColleagues = nullptr;  // while serving other computers: copies their address
  QProgressBar* statusBusy = nullptr;
  ElidedLabel* statusWait = nullptr;  // what a step waits for, and for how long
  // The question a close during a start or stop asks; open while it waits for its answer.
  QPointer<QMessageBox> closeBox;
  // The tray icon's menu.
  QMenu* trayMenu = nullptr;
  QAction* trayOpen = nullptr;
  QAction* trayStart = nullptr;
  QAction* trayStop = nullptr;
  QAction* trayVisit = nullptr;
  QAction* trayQuit = nullptr;

  // The menu, built from the table in main_form_menu.cpp.
  QAction* MenuItemRunCommands = nullptr;
  QMenu* MenuItemService = nullptr;
  QAction* MenuItem2 = nullptr;  // Service > configure ports: opens the port dialog
  QAction* MenuItemViewService = nullptr;
  QAction* MenuItemUninstallService = nullptr;
  // Service > the servers' configuration templates, opened with the desktop's editor for text.
  QMenu* MenuItemConfigFiles = nullptr;
  std::vector<QAction*> MenuItemConfigFile;  // each server's, then PHP's
  QMenu* MenuItemPassword = nullptr;
  QAction* MenuItemChangeAuthAccount = nullptr;
  QAction* MenuItemConfirmMysqlPassword = nullptr;
  QMenu* MenuItemLog = nullptr;
  QAction* MenuItemProductLog = nullptr;
  QAction* MenuItemProductProLog = nullptr;
  QAction* MenuItemAll3Log = nullptr;
  QAction* MenuItemApacheLog = nullptr;
  QAction* MenuItemMysqlLog = nullptr;
  QAction* MenuItemPhpLog = nullptr;
  QAction* MenuItemMailLog = nullptr;  // the mail drop of the runtime's PHP
  QMenu* MenuItemTool = nullptr;
  QAction* MenuItemInitBat = nullptr;
  QAction* MenuItemDatabase = nullptr;
  QAction* MenuItemBackup = nullptr;
  QMenu* MenuItemLang = nullptr;
  QAction* MenuItemZhcn = nullptr;
  QAction* MenuItemZhtw = nullptr;
  QAction* MenuItemEn = nullptr;
  QMenu* MenuItemHelp = nullptr;
  QAction* MenuItemOfficialSite = nullptr;
  QAction* MenuItemOfficialHelp = nullptr;
  QAction* MenuItemXampp = nullptr;
  QAction* MenuItemFlowChart = nullptr;
  QAction* MenuItemFaq = nullptr;
  QAction* MenuItemForum = nullptr;
  QAction* MenuItemExit = nullptr;

 public slots:
  // The handlers of the window's own controls; the menu's other items run a core operation straight
  // from its table.
  void ButtonRunClick();
  void ButtonVisitClick();
  void ButtonStopClick();
  void ButtonQnOfficalClick();  // the maker's web site
  void MenuItem2Click();
  void MenuItemUninstallServiceClick();
  void ChangeLangMenuItemClick();
  void MenuItemExitClick();
  void apacheAuthToggleChange(bool checked);  // the user clicked the protection check box
  void apacheAuthChangeBtnClick();
  void copyAuthPasswordClick();
  void copyAuthPasswordMouseLeave();
  void TrayIcon1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The start-up sequence, the first half of Open.
  void FormCreate();
  void BuildButtons(QWidget* client);
  void BuildAccessRow(QWidget* client);
  void BuildMenu();
  void ApplyMenuTexts(const MainWindowTexts& texts);
  void BuildConfigMenu();
  // A template opened from the menu is watched: once the editor saves it, the restart is offered.
  void WatchTemplate(const std::string& path);
  void TemplateChanged();
  // What start-up found shows or enables some items; a start-up stopped by an error leaves them.
  void ApplyStartupMenu(const StartupOutcome& outcome);
  void BuildTray();
  void BuildStatusBar();
  // The status bar, and the tray's icon, tooltip and menu, from the core's run state: each follows
  // the core's word on its own.
  void RefreshStatusBar();
  void RefreshTray();
  // Qt's own texts (standard buttons, context menus) in the panel's language.
  void LoadQtTranslation(const std::string& code);
  void LayOutAnchored(const QSize& client);
  void ApplyTexts(const MainWindowTexts& texts);
  // The names and descriptions a screen reader is given, in the current language.
  void ApplyAccessibleTexts();
  // The buttons and the hourglass from the core's run state; called whenever the core says it changed.
  void ShowRunStatus();
  // After a handler: a service state it learned may offer or withdraw a button (the stop beside the
  // start while one service still runs); the captions stay unless a button changes.
  void FollowServiceStates();
  void ShowBusy(bool busy);
  // The size the window may take on its screen with its frame.
  void FitToScreen();
  void FormWindowStateChange();
  // A close while a start or stop runs: asks, without holding the action up, whether to close once
  // it is over, the services left as they come to be.
  void AskCloseWhenDone();
  // Runs one handler: errors end in a message box, and a close asked for meanwhile (while a box of
  // the handler is open) waits for its end.
  void Handle(const std::function<void()>& handler);
  void BringToFront();

  Context& ctx_;
  std::unique_ptr<MemoSink> sink_;
  // The window follows the core's state for as long as it exists.
  Signal<>::Connection authInfoWatch_;
  Signal<>::Connection runStatusWatch_;
  Signal<>::Connection statusBarWatch_;
  Signal<>::Connection trayWatch_;
  TConfigPortDialog* portDialog_ = nullptr;
  TAuthConfigDialogForm* authDialog_ = nullptr;
  bool firstShow_ = false;
  bool quit_ = false;
  bool otherPanel_ = false;
  bool looksBehind_ = true;
  QTimer* rereadTimer_ = nullptr;
  bool closed_ = false;
  int busy_ = 0;
  bool closePending_ = false;
  // Counts a wait's seconds on the status bar while a start or stop runs.
  QTimer waitTicker_;
  QFileSystemWatcher templateWatch_;
  QTimer templateSettle_;  // an editor's save may come in several writes
  QStringList templatesSaved_;
  QTranslator qtTranslator_;
  // The first line of the tray icon's tooltip: its design hint, the window title from the first show.
  QString trayHint_;
  // The tray icon shows the stack's look (StackLookOf) in its badge.
  StackLook trayLook_ = StackLook::Stopped;
  QIcon stateIcons_[4];
};

}  // namespace runner
