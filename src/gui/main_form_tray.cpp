// The state at a glance: the status bar at the bottom of the window and the tray icon with its menu,
// and the window's hiding in the notification area while minimised.
#include <QAction>
#include <QCursor>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolTip>

#include "core/base/output.h"
#include "core/lifecycle/texts.h"
#include "core/links/links.h"
#include "core/start/run_state.h"
#include "gui/main_form.h"
#include "gui/qt_platform.h"

namespace runner {

void AddressLabel::SetAddress(const QString& address) {
  if (address == address_) return;
  address_ = address;
  setToolTip(address);
  // Only a link is worth a stop of the Tab key.
  setFocusPolicy(address.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
  updateGeometry();
  Render();
}

QSize AddressLabel::sizeHint() const {
  const QSize base = QLabel::sizeHint();
  return {fontMetrics().horizontalAdvance(address_) + contentsMargins().left() + contentsMargins().right() +
              2 * margin(),
          base.height()};
}

// The bar may narrow the address down to its start and the ellipsis.
QSize AddressLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QStringLiteral("http://…")), QLabel::minimumSizeHint().height()};
}

void AddressLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Render();
}

void AddressLabel::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  Render();
}

// Cut to the width the bar gave it; whole while no bar has laid it out yet.
void AddressLabel::Render() {
  if (address_.isEmpty()) {
    setText(QString());
    return;
  }
  const QString shown =
      isVisible() ? fontMetrics().elidedText(address_, Qt::ElideRight, contentsRect().width() - 2 * margin())
                  : address_;
  setText("<a href=\"" + address_.toHtmlEscaped() + "\">" + shown.toHtmlEscaped() + "</a>");
}

void ElidedLabel::SetWholeText(const QString& text) {
  setText(text);
  setToolTip(text);
}

QString ElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width() - 2 * margin());
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect().adjusted(margin(), margin(), -margin(), -margin()),
                   static_cast<int>(alignment()), ShownText());
}

void TMainForm::BuildTray() {
  for (const StackLook look :
       {StackLook::Stopped, StackLook::Changing, StackLook::Running, StackLook::Partial}) {
    stateIcons_[static_cast<int>(look)] = StateIcon(look);
  }
  TrayIcon1 = new QSystemTrayIcon(stateIcons_[static_cast<int>(trayLook_)], this);
  TrayIcon1->setObjectName("TrayIcon1");
  trayHint_ = Design("TrayIcon1");
  TrayIcon1->setToolTip(trayHint_);
  connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) TrayIcon1Click();
  });

  trayMenu = new QMenu(this);
  trayMenu->setObjectName("trayMenu");
  auto item = [this](const char* name, auto slot) {
    QAction* action = trayMenu->addAction(QString());
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  trayOpen = item("trayOpen", [this] {
    showNormal();
    raise();
    activateWindow();
  });
  trayMenu->addSeparator();
  trayStart = item("trayStart", &TMainForm::ButtonRunClick);
  trayStop = item("trayStop", &TMainForm::ButtonStopClick);
  trayVisit = item("trayVisit", &TMainForm::ButtonVisitClick);
  trayMenu->addSeparator();
  trayQuit = item("trayQuit", &TMainForm::MenuItemExitClick);
  TrayIcon1->setContextMenu(trayMenu);
}

void TMainForm::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar1");
  bar->setSizeGripEnabled(true);
  for (const ServerEntry& server : ctx_.servers) {
    auto* label = new QLabel(bar);
    label->setObjectName("status" + Capitalized(server.key));
    statusServers.push_back(label);
    if (server.role == ServerRole::Apache) statusApache = label;
    if (server.role == ServerRole::Mysql) statusMysql = label;
  }
  statusAddress = new AddressLabel(bar);
  statusAddress->setObjectName("statusAddress");
  statusAddress->setTextFormat(Qt::RichText);
  statusAddress->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  statusAddress->setFocusPolicy(Qt::NoFocus);
  // The address shown has no account; opening it is the visit, which brings the account along.
  connect(statusAddress, &QLabel::linkActivated, this, [this] { ButtonVisitClick(); });
  statusColleagues = new QLabel(bar);
  statusColleagues->setObjectName("statusColleagues");
  statusColleagues->setTextFormat(Qt::RichText);
  statusColleagues->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  statusColleagues->hide();
  connect(statusColleagues, &QLabel::linkActivated, this, [this] {
    Guarded(ctx_, [this] {
      const std::string copied = CopyColleagueAddress(ctx_);
      if (!copied.empty()) QToolTip::showText(QCursor::pos(), Q(copied), statusColleagues);
    });
  });
  statusBusy = new QProgressBar(bar);
  statusBusy->setObjectName("statusBusy");
  statusBusy->setRange(0, 0);  // no end known: it just moves
  statusBusy->setTextVisible(false);
  statusBusy->setFixedSize(80, 14);
  statusBusy->hide();
  // In the address's place, which is empty while a start or stop runs; a narrow bar cuts it in its
  // middle, keeping the seconds in sight (its tooltip holds it whole), rather than widen the window.
  statusWait = new ElidedLabel(bar);
  statusWait->setObjectName("statusWait");
  statusWait->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusWait->hide();
  for (QLabel* label : statusServers) bar->addWidget(label);
  bar->addWidget(statusAddress, 1);
  bar->addWidget(statusColleagues);
  bar->addWidget(statusWait, 1);
  bar->addPermanentWidget(statusBusy);
  // Timers fire during a wait's pump: the seconds go on while the start itself waits.
  waitTicker_.setInterval(250);
  connect(&waitTicker_, &QTimer::timeout, this, [this] {
    RefreshStatusBar();
    RefreshTray();
  });
}

void TMainForm::RefreshStatusBar() {
  const StatusView view = ComputeStatusView(ctx_);
  // The servers' lines are never cut; a narrow window cuts the address (its tooltip holds it whole).
  for (std::size_t i = 0; i < view.servers.size() && i < statusServers.size(); ++i) {
    QLabel* label = statusServers[i];
    label->setText(Q(view.servers[i].line));
    label->setToolTip(Q(view.servers[i].note));
    label->setMinimumWidth(label->sizeHint().width());
  }
  // The bar's other items first: the address takes the width they leave.
  // While a wait is named, its counting seconds show the action going on in place of the moving bar.
  const bool bar = view.busy && view.waiting.empty();
  const bool moved = statusBusy->isVisible() != bar || statusWait->isVisible() == view.waiting.empty() ||
                     statusColleagues->isHidden() != view.colleagueAddress.empty();
  // The colleagues' address is the link's tooltip and what it copies; it never holds the account.
  statusColleagues->setVisible(!view.colleagueAddress.empty());
  statusColleagues->setToolTip(Q(view.colleagueAddress));
  statusColleagues->setText(view.colleagueAddress.empty()
                                ? QString()
                                : "<a href=\"copy\">" + Q(view.colleagueCopyCaption).toHtmlEscaped() +
                                      "</a>");
  statusBusy->setVisible(bar);
  statusWait->SetWholeText(Q(view.waiting));
  statusWait->setVisible(!view.waiting.empty());
  if (moved && statusBar()->layout() != nullptr) statusBar()->layout()->activate();
  statusAddress->SetAddress(Q(view.address));
  // Without an address the bar's room goes to the wait's words.
  statusAddress->setVisible(!view.address.empty());
  statusAddress->setAccessibleName(Q(ComputeAccessibleTexts(ctx_).address));
  if (view.busy && !waitTicker_.isActive()) waitTicker_.start();
  if (!view.busy) waitTicker_.stop();
}

void TMainForm::RefreshTray() {
  TrayIcon1->setToolTip(Q(StatusTooltip(ctx_, S(trayHint_))));
  const StackLook look = StackLookOf(ctx_);
  if (look != trayLook_) {
    trayLook_ = look;
    TrayIcon1->setIcon(stateIcons_[static_cast<int>(look)]);
  }

  const TrayActionsView actions = ComputeTrayActions(ctx_);
  trayOpen->setText(WithMnemonic(Q(actions.openCaption), 'O'));
  trayStart->setText(WithMnemonic(Q(actions.startCaption), 'S'));
  trayStart->setEnabled(actions.startEnabled);
  trayStop->setText(WithMnemonic(Q(actions.stopCaption), 'T'));
  trayStop->setEnabled(actions.stopEnabled);
  trayVisit->setText(WithMnemonic(ButtonVisit->text(), 'V'));
  trayVisit->setEnabled(actions.visitEnabled);
  trayQuit->setText(MenuItemExit->text());
}

// The tray icon stays from the first show on; minimised, the window leaves the taskbar for it.
void TMainForm::FormWindowStateChange() {
  if (!isMinimized() || !trayAvailable()) return;
  TrayIcon1->show();
  // Off the taskbar once the minimise has finished.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (isMinimized() && TrayIcon1->isVisible()) hide();
      },
      Qt::QueuedConnection);
}

void TMainForm::TrayIcon1Click() {
  if (!isMinimized()) return;
  showNormal();
  activateWindow();
}

}  // namespace runner
