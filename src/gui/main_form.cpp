#include "gui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "core/base/output.h"
#include "core/i18n/catalog.h"
#include "core/lifecycle/startup.h"
#include "core/links/links.h"
#include "core/start/start_stop.h"
#include "gui/app_icon.h"
#include "gui/auth_config_dialog.h"
#include "gui/config_port_dialog.h"
#include "gui/qt_platform.h"

namespace runner {

namespace {

constexpr int kClientWidth = 551;
constexpr int kClientHeight = 365;
// The designed minimum; a screen with less room (a large scale on a small screen) lowers it.
constexpr QSize kDesignedMinimum(550, 130);

QPushButton* MakeButton(QWidget* parent, const char* name, int left) {
  auto* button = new QPushButton(Design(name), parent);
  button->setObjectName(name);
  button->setGeometry(left, 11, 112, 40);
  return button;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (int size : kAppIconSizes) icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
  return icon;
}

QIcon StateIcon(StackLook look) {
  const IconLook drawn = look == StackLook::Running    ? IconLook::Running
                         : look == StackLook::Partial  ? IconLook::Partial
                         : look == StackLook::Changing ? IconLook::Changing
                                                       : IconLook::Stopped;
  QIcon icon;
  for (int size : kAppIconSizes) icon.addPixmap(QPixmap::fromImage(DrawStateIcon(size, drawn)));
  return icon;
}

TMainForm::TMainForm(Context& ctx, QWidget* parent) : QMainWindow(parent), ctx_(ctx) {
  setObjectName("MainForm");
  setWindowTitle(Design("MainForm"));
  setWindowIcon(AppIcon());
  trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

  auto* client = new QWidget(this);
  client->setObjectName("MainFormClient");
  setCentralWidget(client);
  BuildButtons(client);
  MemoMessager = new QPlainTextEdit(client);
  MemoMessager->setObjectName("MemoMessager");
  MemoMessager->setReadOnly(true);
  // Read only: a click selects text to copy, but Tab passes it by.
  MemoMessager->setFocusPolicy(Qt::ClickFocus);
  MemoMessager->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont memoFont = MemoMessager->font();
  memoFont.setPixelSize(15);
  memoFont.setFixedPitch(false);
  memoFont.setStyleStrategy(QFont::PreferDefault);
  MemoMessager->setFont(memoFont);
  BuildAccessRow(client);
  BuildMenu();
  BuildConfigMenu();
  // F10 opens the menu bar's first menu, as on every desktop; Alt and the menus' keys go on as well.
  auto* toMenu = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(toMenu, &QShortcut::activated, this, [this] {
    for (QAction* item : menuBar()->actions()) {
      if (item->isVisible() && item->isEnabled() && item->menu() != nullptr) {
        menuBar()->setActiveAction(item);
        return;
      }
    }
  });
  BuildTray();
  BuildStatusBar();

  client->installEventFilter(this);
  client->resize(kClientWidth, kClientHeight);
  LayOutAnchored(client->size());
  resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
  setMinimumSize(kDesignedMinimum);

  sink_ = std::make_unique<MemoSink>(MemoMessager, ctx_);
  ctx_.sv.panel = sink_.get();
  authInfoWatch_ = ctx_.authInfoChanged.Connect([this] { UpdateApacheAuthInfo(); });
  runStatusWatch_ = ctx_.runStatusChanged.Connect([this] { ShowRunStatus(); });
  statusBarWatch_ = ctx_.runStatusChanged.Connect([this] { RefreshStatusBar(); });
  trayWatch_ = ctx_.runStatusChanged.Connect([this] { RefreshTray(); });
  RefreshStatusBar();
  RefreshTray();
  rereadTimer_ = new QTimer(this);
  rereadTimer_->setObjectName("rereadTimer");
  connect(rereadTimer_, &QTimer::timeout, this, &TMainForm::Reread);
  rereadTimer_->start(kRereadMs);
  // Start-up speaks Simplified Chinese until the first show applies the user's language; so do the
  // boxes it may show.
  LoadQtTranslation("zh_cn");
}

TMainForm::~TMainForm() {
  // The window's base closes it after this form's members are gone, and the focus leaving a link then
  // would reach a slot of this form: nothing of the window reaches it from here on.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
  if (ctx_.sv.panel == sink_.get()) ctx_.sv.panel = nullptr;
  QCoreApplication::removeTranslator(&qtTranslator_);
}

void TMainForm::BuildButtons(QWidget* client) {
  ButtonRun = MakeButton(client, "ButtonRun", 15);
  ButtonVisit = MakeButton(client, "ButtonVisit", 151);
  ButtonStop = MakeButton(client, "ButtonStop", 287);
  ButtonQnOffical = MakeButton(client, "ButtonQnOffical", 423);
  // Nothing runs yet: there is nothing to visit or stop.
  ButtonVisit->setEnabled(false);
  ButtonStop->setEnabled(false);
  connect(ButtonRun, &QPushButton::clicked, this, &TMainForm::ButtonRunClick);
  connect(ButtonVisit, &QPushButton::clicked, this, &TMainForm::ButtonVisitClick);
  connect(ButtonStop, &QPushButton::clicked, this, &TMainForm::ButtonStopClick);
  connect(ButtonQnOffical, &QPushButton::clicked, this, &TMainForm::ButtonQnOfficalClick);
}

void TMainForm::LoadQtTranslation(const std::string& code) {
  // The panel's codes are lower case ("zh_cn"); Qt's files name the country in capitals.
  QString locale = Q(code);
  const qsizetype underscore = locale.indexOf('_');
  if (underscore >= 0) locale = locale.left(underscore) + '_' + locale.mid(underscore + 1).toUpper();
  QCoreApplication::removeTranslator(&qtTranslator_);
  if (qtTranslator_.load("qtbase_" + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&qtTranslator_);
  }
}

// The message panel grows with the window; the access row keeps to the bottom edge, 32 pixels high
// while it fits on one row, and taller (taking from the message panel) when its items wrap.
void TMainForm::LayOutAnchored(const QSize& client) {
  // The buttons keep their designed places while the window is as wide as designed; narrower, they
  // narrow and close up evenly.
  constexpr int kMargin = 15, kButton = 112, kGap = 24;
  const int room = std::max(0, client.width() - 2 * kMargin);
  const int width = std::clamp((room - 3 * 6) / 4, 40, kButton);
  const int gap = std::clamp((room - 4 * width) / 3, 0, kGap);
  int left = kMargin;
  for (QPushButton* button : {ButtonRun, ButtonVisit, ButtonStop, ButtonQnOffical}) {
    button->setGeometry(left, 11, width, 40);
    left += width + gap;
  }
  const int rowWidth = std::max(0, client.width() - 22);
  const int rowHeight = std::max(32, FlowPanel1->layout()->heightForWidth(rowWidth));
  const int rowTop = client.height() - 3 - rowHeight;
  FlowPanel1->setGeometry(8, rowTop, rowWidth, rowHeight);
  MemoMessager->setGeometry(8, 64, std::max(0, client.width() - 20), std::max(0, rowTop - 8 - 64));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  const bool resized = watched == centralWidget() && event->type() == QEvent::Resize;
  const bool reflowed = watched == FlowPanel1 && event->type() == QEvent::LayoutRequest;
  if (resized || reflowed) LayOutAnchored(centralWidget()->size());
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::Open() {
  FormCreate();
  portDialog_ = new TConfigPortDialog(ctx_, this);
  authDialog_ = new TAuthConfigDialogForm(ctx_, this);
}

void TMainForm::FitToScreen() {
  const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (where == nullptr) return;
  // Before the window is shown the frame is not known yet: a title bar and thin borders are assumed.
  QMargins frame;
  if (windowHandle() != nullptr) frame = windowHandle()->frameMargins();
  if (frame.isNull()) {
    const int border = 4;
    frame = QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border);
  }
  const QSize room = where->availableGeometry().size().shrunkBy(frame);
  setMinimumSize(kDesignedMinimum.boundedTo(room));
  const QSize fitted = size().boundedTo(room).expandedTo(minimumSize());
  if (fitted != size()) resize(fitted);
}

void TMainForm::CenterOnScreen() {
  FitToScreen();
  const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (where == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(where->availableGeometry().center());
  // A frame larger than the screen keeps its title bar on the screen.
  frame.moveTop(std::max(frame.top(), where->availableGeometry().top()));
  move(frame.topLeft());
}

void TMainForm::Handle(const std::function<void()>& handler) {
  ++busy_;
  Guarded(ctx_, handler);
  --busy_;
  FollowServiceStates();
  if (busy_ == 0 && closePending_) {
    closePending_ = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

void TMainForm::FormCreate() {
  firstShow_ = true;
  Handle([this] {
    // One panel per runtime: a second one hands over to the first and does not open.
    if (!ClaimPanel(ctx_)) {
      otherPanel_ = quit_ = true;
      return;
    }
    const StartupOutcome outcome = RunStartup(ctx_);
    if (outcome.quit) {
      quit_ = true;
      return;
    }
    if (!outcome.error.empty()) return;
    ApplyStartupMenu(outcome);
    if (outcome.running) {
      UpdateApacheAuthInfo();
      // Where the product is reachable, as a start says it.
      ReportRunning(ctx_);
    }
  });
}

void TMainForm::AskOtherPanelToFront() { AskPanelToFront(ctx_); }

void TMainForm::LookBehindAutomatically(bool on) {
  looksBehind_ = on;
  if (on) {
    rereadTimer_->start(kRereadMs);
  } else {
    rereadTimer_->stop();
  }
}

// Between handlers only, and never while a box or dialog is open: what it would read is shown when
// the user is back at the window.
void TMainForm::Reread() {
  if (busy_ > 0 || closed_ || quit_ || QApplication::activeModalWidget() != nullptr) return;
  Handle([this] {
    if (TakeFrontRequest(ctx_)) BringToFront();
    RereadRunState(ctx_);
  });
}

void TMainForm::BringToFront() {
  // Out of the tray or the taskbar's minimised state, in front of the other windows.
  if (isMinimized() || !isVisible()) showNormal();
  raise();
  activateWindow();
  if (nativeFront) nativeFront(static_cast<std::uintptr_t>(winId()));
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!firstShow_) return;
  firstShow_ = false;
  // The state at a glance in the tray for as long as the panel runs, as other panels show theirs.
  if (trayAvailable()) TrayIcon1->show();
  Handle([this] { ApplyLanguage(ctx_.UserConfiguration.Language); });
  // The window manager tells the frame once the window is up: a window that does not fit with it is
  // fitted again and kept on the screen.
  QMetaObject::invokeMethod(
      this,
      [this] {
        const QScreen* where = screen();
        if (where == nullptr || isMaximized() || isFullScreen()) return;
        if (!where->availableGeometry().contains(frameGeometry())) CenterOnScreen();
      },
      Qt::QueuedConnection);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!closed_ && ComputeStatusView(ctx_).busy) {
    // A start, stop or removal is not left half done: the window asks whether to close once it is
    // over, and the action goes on meanwhile.
    event->ignore();
    AskCloseWhenDone();
    return;
  }
  if (!closed_ && busy_ > 0) {
    // One handler at a time: a close asked for while a box of the handler is open follows its end.
    closePending_ = true;
    event->ignore();
    return;
  }
  if (!closed_ && !quit_) {
    Handle([this] {
      // The close says what keeps running as it is now, not as the last look saw it.
      RereadRunState(ctx_);
      RunClose(ctx_);
    });
  }
  closed_ = true;
  TrayIcon1->hide();
  event->accept();
}

void TMainForm::AskCloseWhenDone() {
  if (closeBox != nullptr) {
    closeBox->raise();
    closeBox->activateWindow();
    return;
  }
  closeBox = new QMessageBox(QMessageBox::Question, windowTitle(), Q(CloseWhileBusyText(ctx_)),
                             QMessageBox::Yes | QMessageBox::No, this);
  closeBox->setObjectName("closeWhileBusyBox");
  closeBox->setDefaultButton(QMessageBox::No);
  closeBox->setAttribute(Qt::WA_DeleteOnClose);
  // The one window that takes input while the action's waits drop it.
  closeBox->setProperty(kTakesInputWhileBusy, true);
  connect(closeBox, &QMessageBox::finished, this, [this](int answer) {
    if (answer != QMessageBox::Yes) return;
    if (busy_ > 0) {
      closePending_ = true;  // Handle closes the window once the action is over
    } else {
      QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
  });
  closeBox->open();
  closeBox->activateWindow();
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) FormWindowStateChange();
  // Back at the window: what changed behind it meanwhile is shown at once.
  if (looksBehind_ && event->type() == QEvent::ActivationChange && isActiveWindow()) {
    QMetaObject::invokeMethod(this, &TMainForm::Reread, Qt::QueuedConnection);
  }
}

void TMainForm::ApplyLanguage(const std::string& code) {
  SelectLanguage(ctx_, code);
  LoadQtTranslation(ctx_.catalog.currentCode);
  // A key missing from the catalog keeps the caption a button shows.
  ApplyTexts(ComputeMainWindowTexts(ctx_, S(ButtonRun->text()), S(ButtonStop->text())));
}

void TMainForm::ApplyTexts(const MainWindowTexts& t) {
  setWindowTitle(Q(t.title));
  trayHint_ = Q(t.title);  // RefreshTray adds the state below it
  ApplyMenuTexts(t);
  ButtonVisit->setText(Q(t.visit));
  ButtonQnOffical->setText(Q(t.official));
  ButtonStop->setText(Q(t.stopCaption));
  ButtonRun->setText(Q(t.runCaption));
  apacheAuthToggle->setText(Q(t.authToggle));
  apacheAuthLabel->setText(Q(t.authLabel));
  apacheAuthChangeBtn->setText(Q(t.changeLink));
  copyAuthPassword->setText(Q(t.copyLink));
  ApplyAccessibleTexts();
}

void TMainForm::ApplyAccessibleTexts() {
  const AccessibleTexts a = ComputeAccessibleTexts(ctx_);
  centralWidget()->setAccessibleName(windowTitle());
  ButtonRun->setAccessibleDescription(Q(a.runDescription));
  ButtonVisit->setAccessibleDescription(Q(a.visitDescription));
  ButtonStop->setAccessibleDescription(Q(a.stopDescription));
  ButtonQnOffical->setAccessibleDescription(Q(a.officialDescription));
  // Qt knows no log role: the name says it, and what is added is announced as inserted text.
  MemoMessager->setAccessibleName(Q(a.memoName));
  MemoMessager->setAccessibleDescription(Q(a.memoDescription));
  MemoMessager->verticalScrollBar()->setAccessibleName(Q(a.memoName));
  MemoMessager->horizontalScrollBar()->setAccessibleName(Q(a.memoName));
  FlowPanel1->setAccessibleName(Q(a.accessRow));
  apacheAuthToggle->setAccessibleDescription(Q(a.authToggleDescription));
  apacheAuthLabel->setAccessibleDescription(Q(a.accountDescription));
  apacheAuthChangeBtn->setAccessibleDescription(Q(a.changeDescription));
  copyAuthPassword->setAccessibleDescription(Q(a.copyDescription));
  statusBar()->setAccessibleName(Q(a.statusBar));
  statusBusy->setAccessibleName(Q(a.busy));
  statusAddress->setAccessibleName(Q(a.address));
  menuBar()->setAccessibleName(Q(a.menuBar));
}

void TMainForm::FollowServiceStates() {
  const ButtonsView view = CurrentButtons(ctx_);
  if (view.runEnabled != ButtonRun->isEnabled() || view.visitEnabled != ButtonVisit->isEnabled() ||
      view.stopEnabled != ButtonStop->isEnabled()) {
    ShowRunStatus();
  }
  RefreshStatusBar();
  RefreshTray();
}

void TMainForm::ShowRunStatus() {
  const ButtonsView view = CurrentButtons(ctx_);
  ButtonRun->setEnabled(view.runEnabled);
  ButtonVisit->setEnabled(view.visitEnabled);
  ButtonStop->setEnabled(view.stopEnabled);
  if (!view.keepCaptions) {
    ButtonRun->setText(Q(view.runCaption));
    ButtonStop->setText(Q(view.stopCaption));
  }
  ShowBusy(view.busy);
}

// The hourglass over the whole window, the message panel included (its text area has a cursor of its
// own, which would otherwise win).
void TMainForm::ShowBusy(bool busy) {
  if (busy) {
    setCursor(Qt::WaitCursor);
    MemoMessager->viewport()->setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
    MemoMessager->viewport()->setCursor(Qt::IBeamCursor);
  }
}

// The buttons follow the core's run state (ShowRunStatus); the core also puts them back in a usable
// state when an error ends the action.
void TMainForm::ButtonRunClick() {
  Handle([this] { RunClicked(ctx_); });
}

void TMainForm::ButtonStopClick() {
  Handle([this] { StopClicked(ctx_); });
}

void TMainForm::MenuItemUninstallServiceClick() {
  Handle([this] {
    if (ConfirmUninstall(ctx_)) UninstallClicked(ctx_);
  });
}

void TMainForm::ButtonVisitClick() {
  Handle([this] { VisitProduct(ctx_); });
}

void TMainForm::ButtonQnOfficalClick() {
  Handle([this] { OpenLink(ctx_, Link::Official); });
}

void TMainForm::MenuItemExitClick() { close(); }

}  // namespace runner
