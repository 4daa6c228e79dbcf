#include "gui/config_port_dialog.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/output.h"
#include "core/lifecycle/texts.h"
#include "core/links/links.h"
#include "core/ports/port_rules.h"
#include "gui/qt_platform.h"
#include "platform/files.h"

namespace runner {

namespace {

constexpr int kNetworkRowHeight = 96;

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& place) {
  auto* label = new QLabel(Design(name), parent);
  label->setObjectName(name);
  label->setGeometry(place);
  return label;
}

QLineEdit* MakePortField(QWidget* parent, const char* name, const char* text, const QRect& place) {
  auto* field = new QLineEdit(QString::fromUtf8(text), parent);
  field->setObjectName(name);
  field->setGeometry(place);
  // Keeps typing to digits but sets no range, and an empty field is allowed; the field owns the
  // validator.
  field->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), field));
  return field;
}

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow) {
  auto* button = new QToolButton(parent);
  button->setArrowType(arrow);
  button->setAutoRepeat(true);
  // The arrows take no focus, so a click on them leaves the keyboard where it was.
  button->setFocusPolicy(Qt::NoFocus);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  return button;
}

}  // namespace

PortUpDown::PortUpDown(QLineEdit* field, int position, QWidget* parent)
    : QWidget(parent), field_(field), position_(position) {
  setFocusPolicy(Qt::TabFocus);
  auto* column = new QVBoxLayout(this);
  // Room around the arrows for the focus frame.
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(0);
  QToolButton* up = MakeArrow(this, Qt::UpArrow);
  QToolButton* down = MakeArrow(this, Qt::DownArrow);
  column->addWidget(up);
  column->addWidget(down);
  up->setObjectName("up");
  down->setObjectName("down");
  connect(up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void PortUpDown::Step(int delta) {
  bool ok = false;
  const long long typed = field_->text().toLongLong(&ok);
  // Empty text, or digits too many for a long long, falls back to the last stepped position: with
  // 80 remembered and the field emptied, Up gives 81. A typed 8080 gives 8081.
  const int from = ok ? ClampPort(typed) : position_;
  position_ = ClampPort(static_cast<long long>(from) + delta);  // no wrap-around
  field_->setText(QString::number(position_));
}

void PortUpDown::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up) {
    Step(1);
  } else if (event->key() == Qt::Key_Down) {
    Step(-1);
  } else {
    // The base class ignores the key, which lets Enter and Escape travel on to the dialog.
    QWidget::keyPressEvent(event);
  }
}

void PortUpDown::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!hasFocus()) return;
  QStylePainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.rect = rect();
  painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
  // In the margin the arrows leave, also in the highlight colour: a dotted frame alone is faint.
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void PortUpDown::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void PortUpDown::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

TConfigPortDialog::TConfigPortDialog(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ctx_(ctx) {
  setObjectName("ConfigPortDialog");
  setWindowTitle(Design("ConfigPortDialog"));
  // Taller than designed by the network row, which goes between the check box and the button.
  setFixedSize(241, 254 + kNetworkRowHeight);

  Label1 = MakeLabel(this, "Label1", QRect(24, 16, 134, 24));
  Edit1 = MakePortField(this, "Edit1", "80", QRect(24, 40, 176, 32));
  UpDown1 = new PortUpDown(Edit1, 80, this);
  UpDown1->setObjectName("UpDown1");
  UpDown1->setGeometry(200, 40, 17, 32);
  Label2 = MakeLabel(this, "Label2", QRect(24, 80, 124, 24));
  Edit2 = MakePortField(this, "Edit2", "3306", QRect(24, 104, 174, 32));
  UpDown2 = new PortUpDown(Edit2, 3306, this);
  UpDown2->setObjectName("UpDown2");
  UpDown2->setGeometry(198, 104, 17, 32);
  CheckBox1 = new QCheckBox(Design("CheckBox1"), this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(24, 152, 154, 28);
  NetworkCheckBox = new QCheckBox(this);
  NetworkCheckBox->setObjectName("NetworkCheckBox");
  NetworkCheckBox->setGeometry(24, 180, 193, 28);
  NetworkNoteLabel = new QLabel(this);
  NetworkNoteLabel->setObjectName("NetworkNoteLabel");
  NetworkNoteLabel->setWordWrap(true);
  NetworkNoteLabel->setGeometry(24, 208, 193, 40);
  CertificatesButton = new QPushButton(this);
  CertificatesButton->setObjectName("CertificatesButton");
  CertificatesButton->setGeometry(23, 250, 192, 28);
  Button1 = new QPushButton(Design("Button1"), this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(23, 192 + kNetworkRowHeight, 192, 41);
  Button1->setDefault(true);
  ShowFocusOnDefaultButton(Button1);

  Label1->setBuddy(Edit1);
  Label2->setBuddy(Edit2);
  setTabOrder(Edit1, Edit2);
  setTabOrder(Edit2, Button1);
  setTabOrder(Button1, UpDown1);
  setTabOrder(UpDown1, UpDown2);
  setTabOrder(UpDown2, CheckBox1);
  setTabOrder(CheckBox1, NetworkCheckBox);
  setTabOrder(NetworkCheckBox, CertificatesButton);

  connect(Button1, &QPushButton::clicked, this, &TConfigPortDialog::Button1Click);
  connect(CertificatesButton, &QPushButton::clicked, this,
          [this] { Guarded(ctx_, [this] { OpenCertificateFolder(ctx_); }); });
}

void TConfigPortDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only shows made by the program reload the fields; a restore by the window system keeps what is
  // being typed.
  if (!event->spontaneous()) Guarded(ctx_, [this] { FormShow(); });
}

// Refilled from the settings on every showing, so what was typed and not confirmed is dropped.
void TConfigPortDialog::FormShow() {
  const UserConfigurationRecord& user = ctx_.UserConfiguration;
  Edit1->setText(QString::number(user.ApachePort));
  Edit2->setText(QString::number(user.MysqlPort));
  CheckBox1->setChecked(user.AutoChangePort);
  NetworkCheckBox->setChecked(user.ServeNetwork);
  const PortDialogTexts t = ComputePortDialogTexts(ctx_);
  setWindowTitle(Q(t.title));
  Label1->setText(Q(t.apachePort));
  Label2->setText(Q(t.mysqlPort));
  Button1->setText(Q(t.confirm));
  CheckBox1->setText(Q(t.autoChange));
  NetworkCheckBox->setText(Q(t.serveNetwork));
  NetworkNoteLabel->setText(Q(t.networkNote));
  NetworkNoteLabel->setVisible(!t.networkNote.empty());
  CertificatesButton->setText(Q(t.certificates));
  // Only once there is one: the first start serving other computers makes it.
  CertificatesButton->setEnabled(files::IsFolder(ctx_.ApacheConfig.SslDir));
  // Labels size themselves to their text, as a translation may be longer than the design's.
  Label1->adjustSize();
  Label2->adjustSize();
  CheckBox1->adjustSize();
  NetworkCheckBox->adjustSize();
  // A reader names each field by its label, and the arrows beside it by what they do to it.
  const AccessibleTexts a = ComputeAccessibleTexts(ctx_);
  for (const auto& [arrows, label] : {std::pair{UpDown1, Label1}, std::pair{UpDown2, Label2}}) {
    arrows->setAccessibleName(label->text());
    arrows->findChild<QToolButton*>("up")->setAccessibleName(Q(a.arrowUp));
    arrows->findChild<QToolButton*>("down")->setAccessibleName(Q(a.arrowDown));
  }
  // The keyboard starts at Apache's port, whichever field it left last time.
  Edit1->setFocus(Qt::OtherFocusReason);
  Edit1->selectAll();
}

// The configuration files follow at the next start.
void TConfigPortDialog::Button1Click() {
  Guarded(ctx_, [this] {
    const PortChoice choice{{{ServerRole::Apache, {S(Label1->text()), S(Edit1->text())}},
                             {ServerRole::Mysql, {S(Label2->text()), S(Edit2->text())}}},
                            CheckBox1->isChecked(),
                            NetworkCheckBox->isChecked()};
    // A port another program holds is named first; the user may keep it for later or pick another.
    const PortCheck check = CheckPorts(ctx_, choice);
    if (check.refusal.empty() && !check.held.empty()) {
      std::string question;
      for (const std::string& line : check.held) question += line + "\n";
      if (!ctx_.sv.prompter->AskYesNo(question + check.heldQuestion)) return;
    }
    const PortsApplied applied = ApplyPorts(ctx_, choice);
    if (!applied.refusal.empty()) {
      ctx_.sv.prompter->ShowMessage(applied.refusal);
      return;
    }
    // A running server keeps its port until the next start; saying so keeps the status honest.
    std::string notes;
    for (const std::string& note : applied.notes) notes += (notes.empty() ? "" : "\n") + note;
    if (!notes.empty()) ctx_.sv.prompter->ShowMessage(notes);
    accept();
  });
}

}  // namespace runner
