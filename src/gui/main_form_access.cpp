// The access row of the main window: the protection check box, the account and the two links.
#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include "core/access/access.h"
#include "core/base/output.h"
#include "core/i18n/catalog.h"
#include "core/lifecycle/texts.h"
#include "gui/auth_config_dialog.h"
#include "gui/flow_layout.h"
#include "gui/main_form.h"
#include "gui/qt_platform.h"

namespace runner {

namespace {

// The labels of the access row keep 5 pixels left and right, 4 above and 2 below.
ClickLabel* MakeRowLabel(QWidget* parent, const char* name) {
  auto* label = new ClickLabel(Design(name), parent);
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

void TMainForm::BuildAccessRow(QWidget* client) {
  FlowPanel1 = new QWidget(client);
  FlowPanel1->setObjectName("FlowPanel1");
  auto* row = new FlowLayout(FlowPanel1);

  apacheAuthToggle = new QCheckBox(Design("apacheAuthToggle"), FlowPanel1);
  apacheAuthToggle->setObjectName("apacheAuthToggle");
  apacheAuthToggle->setChecked(true);
  apacheAuthLabel = MakeRowLabel(FlowPanel1, "apacheAuthLabel");
  QFont bold = apacheAuthLabel->font();
  bold.setBold(true);
  apacheAuthLabel->setFont(bold);
  QPalette grey = apacheAuthLabel->palette();
  grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
  apacheAuthLabel->setPalette(grey);
  apacheAuthChangeBtn = MakeRowLabel(FlowPanel1, "apacheAuthChangeBtn");
  StyleAsLink(apacheAuthChangeBtn);
  copyAuthPassword = MakeRowLabel(FlowPanel1, "copyAuthPassword");
  StyleAsLink(copyAuthPassword);
  for (QWidget* w : std::initializer_list<QWidget*>{apacheAuthToggle, apacheAuthLabel, apacheAuthChangeBtn,
                                                    copyAuthPassword}) {
    row->addWidget(w);
  }
  // A caption of another length re-flows the row.
  FlowPanel1->installEventFilter(this);

  // A click of the user only: redrawing the row from the settings (UpdateApacheAuthInfo) sets the tick
  // without running the protection again.
  connect(apacheAuthToggle, &QCheckBox::clicked, this, &TMainForm::apacheAuthToggleChange);
  connect(apacheAuthLabel, &ClickLabel::clicked, this, &TMainForm::apacheAuthChangeBtnClick);
  connect(apacheAuthChangeBtn, &ClickLabel::clicked, this, &TMainForm::apacheAuthChangeBtnClick);
  connect(copyAuthPassword, &ClickLabel::clicked, this, &TMainForm::copyAuthPasswordClick);
  connect(copyAuthPassword, &ClickLabel::left, this, &TMainForm::copyAuthPasswordMouseLeave);
}

void TMainForm::UpdateApacheAuthInfo() {
  const AuthInfoView view = ComputeAuthInfo(ctx_);
  apacheAuthToggle->setChecked(view.checked);
  apacheAuthLabel->setText(Q(view.label));
  QPalette palette = apacheAuthLabel->palette();
  palette.setColor(QPalette::WindowText, view.maroon ? QColor(128, 0, 0) : QColor(128, 128, 128));
  apacheAuthLabel->setPalette(palette);
  apacheAuthChangeBtn->setEnabled(view.changeEnabled);
}

void TMainForm::apacheAuthChangeBtnClick() {
  Handle([this] {
    if (authDialog_ != nullptr) authDialog_->exec();
  });
}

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
    copyAuthPassword->setText(Q(CopyLinkText(ctx_)));
    copyAuthPassword->setMinimumWidth(0);
  });
}

}  // namespace runner
