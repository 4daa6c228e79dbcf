#include "gui/main_form.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QSystemTrayIcon>

#include "core/app/links.h"
#include "core/app/startup.h"
#include "core/output/output.h"
#include "core/serverconf/access.h"
#include "core/serverconf/mysql_password.h"
#include "core/services/command_runner.h"
#include "core/services/init_bat.h"
#include "core/services/service_query.h"
#include "core/services/start_stop.h"
#include "core/tools/backup.h"
#include "core/tools/logs.h"
#include "gui/auth_config_dialog.h"
#include "gui/config_port_dialog.h"
#include "gui/flow_layout.h"
#include "gui/qt_platform.h"

namespace runner {

namespace {

constexpr int kClientWidth = 551;
constexpr int kClientHeight = 365;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int left, bool enabled) {
  auto* button = new QPushButton(U(caption), parent);
  button->setObjectName(name);
  button->setGeometry(left, 11, 112, 40);
  button->setEnabled(enabled);
  return button;
}

// The labels of the access row keep 5 pixels left and right, 4 above and 2 below.
ClickLabel* MakeRowLabel(QWidget* parent, const char* name, const char* caption) {
  auto* label = new ClickLabel(U(caption), parent);
  label->setObjectName(name);
  label->setContentsMargins(5, 4, 5, 2);
  return label;
}

// Drawn like a link: hand cursor, the link colour and underlined; greyed when disabled. Reached with
// Tab like any other control.
void StyleAsLink(ClickLabel* label) {
  label->setCursor(Qt::PointingHandCursor);
  label->setFocusPolicy(Qt::StrongFocus);
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  QPalette palette = label->palette();
  const QColor link = palette.color(QPalette::Link);
  palette.setColor(QPalette::Active, QPalette::WindowText, link);
  palette.setColor(QPalette::Inactive, QPalette::WindowText, link);
  label->setPalette(palette);
}

}  // namespace

// The drawing of data/icons/runner.svg (the desktop's icon), painted here in the usual sizes so the
// window and the tray need no SVG support of the toolkit.
QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QLinearGradient gradient(0, 0, 0, s);
    gradient.setColorAt(0, QColor(0x2b, 0x7c, 0xd3));
    gradient.setColorAt(1, QColor(0x17, 0x47, 0x84));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(0, 0, s, s).adjusted(s * 0.03, s * 0.03, -s * 0.03, -s * 0.03), s * 0.18,
                            s * 0.18);
    // A stack of three servers, each with its running light.
    for (int i = 0; i < 3; ++i) {
      const QRectF bar(s * 0.2, s * (0.2 + i * 0.22), s * 0.6, s * 0.16);
      painter.setBrush(Qt::white);
      painter.drawRoundedRect(bar, s * 0.04, s * 0.04);
      painter.setBrush(QColor(0x2e, 0xb8, 0x4f));
      painter.drawEllipse(QPointF(bar.right() - s * 0.1, bar.center().y()), s * 0.04, s * 0.04);
    }
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void ClickLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  emit left();
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && isEnabled()) {
    emit clicked();
    return;
  }
  QLabel::keyPressEvent(event);
}

void ClickLabel::focusOutEvent(QFocusEvent* event) {
  QLabel::focusOutEvent(event);
  emit left();
}

void ClickLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QStylePainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.rect = contentsRect().adjusted(-2, -1, 2, 1);
  painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

TMainForm::TMainForm(Context& ctx, QWidget* parent) : QMainWindow(parent), ctx_(ctx) {
  setObjectName("MainForm");
  setWindowTitle(U("Quarno集成运行环境"));
  setWindowIcon(AppIcon());
  trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

  auto* client = new QWidget(this);
  client->setObjectName("MainFormClient");
  setCentralWidget(client);
  BuildButtons(client);
  MemoMessager = new QPlainTextEdit(client);
  MemoMessager->setObjectName("MemoMessager");
  MemoMessager->setReadOnly(true);
  MemoMessager->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont memoFont = MemoMessager->font();
  memoFont.setPixelSize(15);
  memoFont.setFixedPitch(false);
  memoFont.setStyleStrategy(QFont::PreferDefault);
  MemoMessager->setFont(memoFont);
  BuildAccessRow(client);
  BuildMenu();
  BuildTray();
  BuildStatusBar();

  client->installEventFilter(this);
  client->resize(kClientWidth, kClientHeight);
  LayOutAnchored(client->size());
  resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
  setMinimumSize(550, 130);

  sink_ = std::make_unique<MemoSink>(MemoMessager, ctx_);
  ctx_.sv.panel = sink_.get();
  ctx_.onAuthInfoChanged = [this] { UpdateApacheAuthInfo(); };
  ctx_.onRunStatusChanged = [this] { RefreshStatus(); };
  RefreshStatus();
  // Start-up speaks Simplified Chinese until the first show applies the user's language; so do the
  // boxes it may show.
  LoadQtTranslation("zh_cn");
}

TMainForm::~TMainForm() {
  if (ctx_.sv.panel == sink_.get()) ctx_.sv.panel = nullptr;
  ctx_.onAuthInfoChanged = nullptr;
  ctx_.onRunStatusChanged = nullptr;
  QCoreApplication::removeTranslator(&qtTranslator_);
}

void TMainForm::BuildButtons(QWidget* client) {
  ButtonRun = MakeButton(client, "ButtonRun", "启动", 15, true);
  ButtonVisit = MakeButton(client, "ButtonVisit", "访问", 151, false);
  ButtonStop = MakeButton(client, "ButtonStop", "已停止", 287, false);
  ButtonQnOffical = MakeButton(client, "ButtonQnOffical", "官网", 423, true);
  connect(ButtonRun, &QPushButton::clicked, this, &TMainForm::ButtonRunClick);
  connect(ButtonVisit, &QPushButton::clicked, this, &TMainForm::ButtonVisitClick);
  connect(ButtonStop, &QPushButton::clicked, this, &TMainForm::ButtonStopClick);
  connect(ButtonQnOffical, &QPushButton::clicked, this, &TMainForm::ButtonQnOfficalClick);
}

void TMainForm::BuildAccessRow(QWidget* client) {
  FlowPanel1 = new QWidget(client);
  FlowPanel1->setObjectName("FlowPanel1");
  auto* row = new FlowLayout(FlowPanel1);

  apacheAuthToggle = new QCheckBox(U("启用访问验证"), FlowPanel1);
  apacheAuthToggle->setObjectName("apacheAuthToggle");
  apacheAuthToggle->setChecked(true);
  apacheAuthLabel = MakeRowLabel(FlowPanel1, "apacheAuthLabel", "");
  QFont bold = apacheAuthLabel->font();
  bold.setBold(true);
  apacheAuthLabel->setFont(bold);
  QPalette grey = apacheAuthLabel->palette();
  grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
  apacheAuthLabel->setPalette(grey);
  apacheAuthChangeBtn = MakeRowLabel(FlowPanel1, "apacheAuthChangeBtn", "修改");
  StyleAsLink(apacheAuthChangeBtn);
  copyAuthPassword = MakeRowLabel(FlowPanel1, "copyAuthPassword", "复制密码");
  StyleAsLink(copyAuthPassword);
  for (QWidget* w : std::initializer_list<QWidget*>{apacheAuthToggle, apacheAuthLabel, apacheAuthChangeBtn,
                                                    copyAuthPassword}) {
    row->addWidget(w);
  }
  // A caption of another length re-flows the row.
  FlowPanel1->installEventFilter(this);

  connect(apacheAuthToggle, &QCheckBox::toggled, this, &TMainForm::apacheAuthToggleChange);
  connect(apacheAuthLabel, &ClickLabel::clicked, this, &TMainForm::apacheAuthChangeBtnClick);
  connect(apacheAuthChangeBtn, &ClickLabel::clicked, this, &TMainForm::apacheAuthChangeBtnClick);
  connect(copyAuthPassword, &ClickLabel::clicked, this, &TMainForm::copyAuthPasswordClick);
  connect(copyAuthPassword, &ClickLabel::left, this, &TMainForm::copyAuthPasswordMouseLeave);
}

void TMainForm::BuildMenu() {
  QMenuBar* bar = menuBar();
  auto item = [this](QWidget* menu, const char* name, const char* caption, const QKeySequence& shortcut,
                     void (TMainForm::*slot)()) {
    auto* action = new QAction(U(caption), menu);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    menu->addAction(action);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  auto menu = [bar](const char* name, const char* caption) {
    QMenu* m = bar->addMenu(U(caption));
    m->setObjectName(name);
    return m;
  };

  MenuItemRunCommands =
      item(bar, "MenuItemRunCommands", "执行命令", {}, &TMainForm::MenuItemRunCommandsClick);
  MenuItemRunCommands->setVisible(false);  // debug mode only

  MenuItemService = menu("MenuItemService", "服务");
  MenuItem2 = item(MenuItemService, "MenuItem2", "配置端口", {}, &TMainForm::MenuItem2Click);
  MenuItemService->addSeparator()->setObjectName("MenuItem1");
  MenuItemViewService = item(MenuItemService, "MenuItemViewService", "查看服务", QKeySequence("Ctrl+V"),
                             &TMainForm::MenuItemViewServiceClick);
  MenuItemUninstallService = item(MenuItemService, "MenuItemUninstallService", "卸载服务",
                                  QKeySequence("Ctrl+U"), &TMainForm::MenuItemUninstallServiceClick);

  MenuItemPassword = menu("MenuItemPassword", "密码");
  MenuItemChangeAuthAccount = item(MenuItemPassword, "MenuItemChangeAuthAccount", "访问验证账号", {},
                                   &TMainForm::MenuItemChangeAuthAccountClick);
  MenuItemConfirmMysqlPassword = item(MenuItemPassword, "MenuItemConfirmMysqlPassword", "数据库密码", {},
                                      &TMainForm::MenuItemConfirmMysqlPasswordClick);

  MenuItemLog = menu("MenuItemLog", "日志");
  MenuItemProductLog =
      item(MenuItemLog, "MenuItemProductLog", "站点日志", {}, &TMainForm::MenuItemProductLogClick);
  MenuItemProductProLog =
      item(MenuItemLog, "MenuItemProductProLog", "专业版日志", {}, &TMainForm::MenuItemProductProLogClick);
  MenuItemAll3Log = item(MenuItemLog, "MenuItemAll3Log", "", {}, &TMainForm::MenuItemAll3LogClick);
  MenuItemAll3Log->setVisible(false);
  MenuItemApacheLog =
      item(MenuItemLog, "MenuItemApacheLog", "Apache 日志", {}, &TMainForm::MenuItemApacheLogClick);
  MenuItemMysqlLog =
      item(MenuItemLog, "MenuItemMysqlLog", "Mysql 日志", {}, &TMainForm::MenuItemMysqlLogClick);
  MenuItemPhpLog = item(MenuItemLog, "MenuItemPhpLog", "PHP 日志", {}, &TMainForm::MenuItemPhpLogClick);

  MenuItemTool = menu("MenuItemTool", "工具");
  MenuItemInitBat = item(MenuItemTool, "MenuItemInitBat", "生成脚本", QKeySequence("Ctrl+I"),
                         &TMainForm::MenuItemInitBatClick);
  MenuItemDatabase = item(MenuItemTool, "MenuItemDatabase", "数据库", QKeySequence("Ctrl+D"),
                          &TMainForm::MenuItemDatabaseClick);
  MenuItemBackup =
      item(MenuItemTool, "MenuItemBackup", "备份", QKeySequence("Ctrl+B"), &TMainForm::MenuItemBackupClick);

  MenuItemLang = menu("MenuItemLang", "语言");
  // Each language item carries its code in its hint.
  auto language = [&](const char* name, const char* caption, const char* code) {
    QAction* action = item(MenuItemLang, name, caption, {}, &TMainForm::ChangeLangMenuItemClick);
    action->setCheckable(true);
    action->setStatusTip(U(code));
    action->setData(U(code));
    return action;
  };
  MenuItemZhcn = language("MenuItemZhcn", "中文简体", "zh_cn");
  MenuItemZhtw = language("MenuItemZhtw", "中文繁体", "zh_tw");
  MenuItemEn = language("MenuItemEn", "English", "en");

  MenuItemHelp = menu("MenuItemHelp", "帮助");
  MenuItemOfficialSite = item(MenuItemHelp, "MenuItemOfficialSite", "Quarno官网", QKeySequence("Ctrl+O"),
                              &TMainForm::ButtonQnOfficalClick);
  MenuItemOfficialHelp =
      item(MenuItemHelp, "MenuItemOfficialHelp", "帮助文档", {}, &TMainForm::MenuItemOfficialHelpClick);
  MenuItemXampp = item(MenuItemHelp, "MenuItemXampp", "XAMPP", {}, &TMainForm::MenuItemXamppClick);
  MenuItemHelp->addSeparator()->setObjectName("MenuItem16");
  MenuItemFlowChart =
      item(MenuItemHelp, "MenuItemFlowChart", "流程图", {}, &TMainForm::MenuItemFlowChartClick);
  MenuItemFaq =
      item(MenuItemHelp, "MenuItemFaq", "常见问题", QKeySequence("Ctrl+F"), &TMainForm::MenuItemFaqClick);
  MenuItemForum =
      item(MenuItemHelp, "MenuItemForum", "官方论坛", QKeySequence("Ctrl+T"), &TMainForm::MenuItemForumClick);

  MenuItemExit = item(bar, "MenuItemExit", "退出", {}, &TMainForm::MenuItemExitClick);
}

void TMainForm::BuildTray() {
  TrayIcon1 = new QSystemTrayIcon(AppIcon(), this);
  TrayIcon1->setObjectName("TrayIcon1");
  trayHint_ = U("打开Quarno集成运行环境");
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
  statusApache = new QLabel(bar);
  statusApache->setObjectName("statusApache");
  statusMysql = new QLabel(bar);
  statusMysql->setObjectName("statusMysql");
  statusAddress = new QLabel(bar);
  statusAddress->setObjectName("statusAddress");
  statusAddress->setTextFormat(Qt::RichText);
  statusAddress->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  statusAddress->setFocusPolicy(Qt::StrongFocus);
  // The address shown has no account; opening it is the visit, which brings the account along.
  connect(statusAddress, &QLabel::linkActivated, this, [this] { ButtonVisitClick(); });
  statusBusy = new QProgressBar(bar);
  statusBusy->setObjectName("statusBusy");
  statusBusy->setRange(0, 0);  // no end known: it just moves
  statusBusy->setTextVisible(false);
  statusBusy->setFixedSize(80, 14);
  statusBusy->hide();
  bar->addWidget(statusApache);
  bar->addWidget(statusMysql);
  bar->addWidget(statusAddress, 1);
  bar->addPermanentWidget(statusBusy);
}

void TMainForm::RefreshStatus() {
  const StatusView view = ComputeStatusView(ctx_);
  // The servers' lines are never cut; a narrow window cuts the address (its tooltip holds it whole).
  for (const auto& [label, text] :
       {std::pair{statusApache, &view.apache}, std::pair{statusMysql, &view.mysql}}) {
    label->setText(Q(*text));
    label->setMinimumWidth(label->sizeHint().width());
  }
  statusAddress->setToolTip(Q(view.address));
  const QString address = Q(view.address).toHtmlEscaped();
  statusAddress->setText(address.isEmpty() ? QString() : "<a href=\"" + address + "\">" + address + "</a>");
  statusBusy->setVisible(view.busy);
  TrayIcon1->setToolTip(Q(StatusTooltip(ctx_, S(trayHint_))));

  const RunState state = ctx_.run.state;
  const bool idle = !view.busy;
  trayOpen->setText(Q(Lang(ctx_, "ui/trayOpen", "打开主窗口")));
  trayStart->setText(Q(RenderRunState(ctx_, RunState::Stopped).runCaption));
  trayStart->setEnabled(idle && state == RunState::Stopped);
  trayStop->setText(Q(RenderRunState(ctx_, RunState::Running).stopCaption));
  trayStop->setEnabled(idle && state == RunState::Running);
  trayVisit->setText(ButtonVisit->text());
  trayVisit->setEnabled(idle && state == RunState::Running);
  trayQuit->setText(MenuItemExit->text());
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

void TMainForm::SetDialogs(TConfigPortDialog* portDialog, TAuthConfigDialogForm* authDialog) {
  portDialog_ = portDialog;
  authDialog_ = authDialog;
}

void TMainForm::CenterOnScreen() {
  const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (where == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(where->availableGeometry().center());
  move(frame.topLeft());
}

void TMainForm::Handle(const std::function<void()>& handler) {
  ++busy_;
  Guarded(ctx_, handler);
  --busy_;
  RefreshStatus();
  if (busy_ == 0 && closePending_) {
    closePending_ = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

void TMainForm::FormCreate() {
  firstShow_ = true;
  Handle([this] {
    const StartupOutcome outcome = RunStartup(ctx_);
    if (outcome.quit) {
      quit_ = true;
      return;
    }
    // A sequence stopped by an error leaves the menu as designed, like the steps it did not reach.
    if (!outcome.error.empty()) return;
    MenuItemInitBat->setEnabled(outcome.initBatEnabled);
    MenuItemBackup->setEnabled(outcome.backupEnabled);
    MenuItemFlowChart->setVisible(outcome.flowChartVisible);
    MenuItemRunCommands->setVisible(outcome.runCommandsVisible);
    if (outcome.running) {
      ShowRunState(RunState::Running);
      UpdateApacheAuthInfo();
      // Where the product is reachable, as a start says it.
      ReportRunning(ctx_);
    }
  });
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!firstShow_) return;
  firstShow_ = false;
  Handle([this] { ApplyLanguage(ctx_.UserConfiguration.Language); });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!closed_ && busy_ > 0) {
    // One handler at a time: the close follows when the running one has ended.
    closePending_ = true;
    event->ignore();
    return;
  }
  if (!closed_ && !quit_) Handle([this] { RunClose(ctx_, !ButtonRun->isEnabled()); });
  closed_ = true;
  TrayIcon1->hide();
  event->accept();
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) FormWindowStateChange();
}

void TMainForm::FormWindowStateChange() {
  if (!isMinimized()) {
    TrayIcon1->hide();
    return;
  }
  if (!trayAvailable()) return;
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

void TMainForm::ApplyLanguage(const std::string& code) {
  SelectLanguage(ctx_, code);
  LoadQtTranslation(ctx_.catalog.currentCode);
  ApplyTexts(ComputeMainWindowTexts(ctx_, ButtonRun->isEnabled(), S(ButtonRun->text()),
                                    ButtonStop->isEnabled(), S(ButtonStop->text())));
  for (QAction* item : {MenuItemZhcn, MenuItemZhtw, MenuItemEn}) item->setChecked(false);
  for (QAction* item : {MenuItemZhcn, MenuItemZhtw, MenuItemEn}) {
    if (item->data().toString() == Q(ctx_.catalog.currentCode)) item->setChecked(true);
  }
}

void TMainForm::ApplyTexts(const MainWindowTexts& t) {
  setWindowTitle(Q(t.title));
  trayHint_ = Q(t.title);  // RefreshStatus adds the state below it
  MenuItemService->setTitle(Q(t.service));
  MenuItem2->setText(Q(t.configPort));
  MenuItemViewService->setText(Q(t.viewService));
  MenuItemUninstallService->setText(Q(t.uninstallService));
  MenuItemPassword->setTitle(Q(t.password));
  MenuItemTool->setTitle(Q(t.tool));
  MenuItemInitBat->setText(Q(t.initBat));
  MenuItemDatabase->setText(Q(t.database));
  MenuItemBackup->setText(Q(t.backup));
  MenuItemLang->setTitle(Q(t.lang));
  MenuItemZhcn->setText(Q(t.zhcn));
  MenuItemZhtw->setText(Q(t.zhtw));
  MenuItemEn->setText(Q(t.en));
  MenuItemHelp->setTitle(Q(t.help));
  MenuItemOfficialSite->setText(Q(t.officialSite));
  MenuItemOfficialHelp->setText(Q(t.officialHelp));
  MenuItemFlowChart->setText(Q(t.flowChart));
  MenuItemFaq->setText(Q(t.faq));
  MenuItemForum->setText(Q(t.forum));
  MenuItemExit->setText(Q(t.exit));
  MenuItemRunCommands->setText(Q(t.runCommands));
  MenuItemConfirmMysqlPassword->setText(Q(t.confirmMysqlPassword));
  MenuItemChangeAuthAccount->setText(Q(t.changeAuthAccount));
  const std::pair<QAction*, const MenuText*> logItems[] = {{MenuItemProductLog, &t.productLog},
                                                           {MenuItemProductProLog, &t.productProLog},
                                                           {MenuItemAll3Log, &t.all3Log}};
  for (const auto& [action, text] : logItems) {
    if (!text->caption.empty()) action->setText(Q(text->caption));
    action->setVisible(text->visible);
  }
  MenuItemMysqlLog->setText(Q(t.mysqlLog));
  MenuItemPhpLog->setText(Q(t.phpLog));
  MenuItemApacheLog->setText(Q(t.apacheLog));
  MenuItemLog->setTitle(Q(t.log));
  ButtonVisit->setText(Q(t.visit));
  ButtonQnOffical->setText(Q(t.official));
  ButtonStop->setText(Q(t.stopCaption));
  ButtonRun->setText(Q(t.runCaption));
  apacheAuthToggle->setText(Q(t.authToggle));
  apacheAuthLabel->setText(Q(t.authLabel));
  apacheAuthChangeBtn->setText(Q(t.changeLink));
  copyAuthPassword->setText(Q(t.copyLink));
}

void TMainForm::ShowRunState(RunState state) {
  const ButtonsView view = RenderRunState(ctx_, state);
  ButtonRun->setEnabled(view.runEnabled);
  ButtonRun->setText(Q(view.runCaption));
  ButtonVisit->setEnabled(view.visitEnabled);
  ButtonStop->setEnabled(view.stopEnabled);
  ButtonStop->setText(Q(view.stopCaption));
  ShowBusy(view.busy);
  RefreshStatus();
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

void TMainForm::UpdateApacheAuthInfo() {
  const AuthInfoView view = ComputeAuthInfo(ctx_);
  // A changed tick runs the toggle's handler, which reads the same value back.
  apacheAuthToggle->setChecked(view.checked);
  apacheAuthLabel->setText(Q(view.label));
  QPalette palette = apacheAuthLabel->palette();
  palette.setColor(QPalette::WindowText, view.maroon ? QColor(128, 0, 0) : QColor(128, 128, 128));
  apacheAuthLabel->setPalette(palette);
  apacheAuthChangeBtn->setEnabled(view.changeEnabled);
}

// The core puts the buttons back in a usable state when an error ends the action.
void TMainForm::ButtonRunClick() {
  Handle([this] { RunClicked(ctx_, [this](RunState s) { ShowRunState(s); }); });
}

void TMainForm::ButtonStopClick() {
  Handle([this] { StopClicked(ctx_, [this](RunState s) { ShowRunState(s); }); });
}

void TMainForm::MenuItemUninstallServiceClick() {
  Handle([this] {
    UninstallClicked(
        ctx_,
        [this] {
          ShowBusy(true);
          ButtonRun->setEnabled(false);
          RefreshStatus();
        },
        [this](RunState s) { ShowRunState(s); });
  });
}

void TMainForm::ButtonVisitClick() {
  Handle([this] { VisitProduct(ctx_); });
}

void TMainForm::ButtonQnOfficalClick() {
  Handle([this] { OpenLink(ctx_, Link::Official); });
}

void TMainForm::MenuItemOfficialHelpClick() {
  Handle([this] { OpenLink(ctx_, Link::Help); });
}

void TMainForm::MenuItemXamppClick() {
  Handle([this] { OpenLink(ctx_, Link::Xampp); });
}

void TMainForm::MenuItemFlowChartClick() {
  Handle([this] { OpenLink(ctx_, Link::FlowChart); });
}

void TMainForm::MenuItemFaqClick() {
  Handle([this] { OpenLink(ctx_, Link::Faq); });
}

void TMainForm::MenuItemForumClick() {
  Handle([this] { OpenLink(ctx_, Link::Forum); });
}

void TMainForm::MenuItemDatabaseClick() {
  Handle([this] { OpenDatabase(ctx_); });
}

void TMainForm::MenuItemRunCommandsClick() {
  Handle([this] { RunCommandsFlow(ctx_); });
}

void TMainForm::MenuItem2Click() {
  Handle([this] {
    if (portDialog_ != nullptr) portDialog_->exec();
  });
}

void TMainForm::MenuItemViewServiceClick() {
  Handle([this] { ViewServices(ctx_); });
}

void TMainForm::MenuItemChangeAuthAccountClick() { apacheAuthChangeBtnClick(); }

void TMainForm::apacheAuthChangeBtnClick() {
  Handle([this] {
    if (authDialog_ != nullptr) authDialog_->exec();
  });
}

void TMainForm::MenuItemConfirmMysqlPasswordClick() {
  Handle([this] { ConfirmMySqlPassword(ctx_); });
}

void TMainForm::MenuItemProductLogClick() {
  Handle([this] { OpenLogFolder(ctx_, LogItem::Product); });
}

void TMainForm::MenuItemProductProLogClick() {
  Handle([this] { OpenLogFolder(ctx_, LogItem::ProductPro); });
}

void TMainForm::MenuItemAll3LogClick() {
  Handle([this] { OpenLogFolder(ctx_, LogItem::All3); });
}

void TMainForm::MenuItemApacheLogClick() {
  Handle([this] { OpenLogFolder(ctx_, LogItem::Apache); });
}

void TMainForm::MenuItemMysqlLogClick() {
  Handle([this] { OpenLogFolder(ctx_, LogItem::Mysql); });
}

void TMainForm::MenuItemPhpLogClick() {
  Handle([this] { OpenLogFolder(ctx_, LogItem::Php); });
}

void TMainForm::MenuItemInitBatClick() {
  Handle([this] { InitBatMenu(ctx_); });
}

void TMainForm::MenuItemBackupClick() {
  Handle([this] { BackupMenu(ctx_); });
}

void TMainForm::ChangeLangMenuItemClick() {
  auto* item = qobject_cast<QAction*>(sender());
  if (item == nullptr) return;
  // The tick follows the loaded language, not the click: a language that fails to load keeps the old one.
  item->setChecked(!item->isChecked());
  const std::string code = S(item->data().toString());
  Handle([this, code] { ApplyLanguage(code); });
}

void TMainForm::MenuItemExitClick() { close(); }

void TMainForm::apacheAuthToggleChange(bool checked) {
  Handle([this, checked] { SetApacheAuthEnabled(ctx_, checked); });
}

// While "copied" shows, the link keeps its width, so a shorter caption does not re-flow the row and
// move the link away from under the pointer.
void TMainForm::copyAuthPasswordClick() {
  Handle([this] {
    const std::string copied = CopyAuthPassword(ctx_);
    copyAuthPassword->setMinimumWidth(copyAuthPassword->width());
    copyAuthPassword->setText(Q(copied));
  });
}

void TMainForm::copyAuthPasswordMouseLeave() {
  Handle([this] {
    copyAuthPassword->setText(Q(Lang(ctx_, "ui/copyPassword", "复制密码")));
    copyAuthPassword->setMinimumWidth(0);
  });
}

}  // namespace runner
