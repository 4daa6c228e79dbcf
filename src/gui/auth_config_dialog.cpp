#include "gui/auth_config_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "core/output/output.h"
#include "core/serverconf/access.h"
#include "gui/qt_platform.h"

namespace runner {

TAuthConfigDialogForm::TAuthConfigDialogForm(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ctx_(ctx) {
  setObjectName("AuthConfigDialogForm");
  setWindowTitle(QString::fromUtf8("设置访问验证账号"));
  setFixedSize(320, 223);

  AccountLabel = new QLabel(QString::fromUtf8("用户名"), this);
  AccountLabel->setObjectName("AccountLabel");
  AccountLabel->setGeometry(16, 8, 54, 24);
  authAccountInput = new QLineEdit(QString::fromUtf8("quarno"), this);
  authAccountInput->setObjectName("authAccountInput");
  authAccountInput->setGeometry(16, 40, 288, 32);
  PasswordLabel = new QLabel(QString::fromUtf8("密码"), this);
  PasswordLabel->setObjectName("PasswordLabel");
  PasswordLabel->setGeometry(16, 88, 36, 24);
  authPasswordInput = new QLineEdit(this);
  authPasswordInput->setObjectName("authPasswordInput");
  authPasswordInput->setGeometry(16, 120, 288, 32);
  authPasswordInput->setEchoMode(QLineEdit::Password);
  ConfirmButton = new QPushButton(QString::fromUtf8("保存"), this);
  ConfirmButton->setObjectName("ConfirmButton");
  ConfirmButton->setGeometry(16, 168, 288, 40);
  ConfirmButton->setDefault(true);

  connect(ConfirmButton, &QPushButton::clicked, this, &TAuthConfigDialogForm::ConfirmButtonClick);
  FormCreate();
}

// Filled once: a value typed and abandoned is shown again at the next showing.
void TAuthConfigDialogForm::FormCreate() {
  authAccountInput->setText(Q(ctx_.UserConfiguration.ApacheAuthAccount));
  authPasswordInput->setText(Q(ctx_.UserConfiguration.ApacheAuthPassword));
}

void TAuthConfigDialogForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TAuthConfigDialogForm::FormShow() {
  setWindowTitle(Q(Lang(ctx_, "menu/configAuthAcount", "配置访问验证账号")));
  AccountLabel->setText(Q(Lang(ctx_, "ui/account", "用户名")));
  PasswordLabel->setText(Q(Lang(ctx_, "ui/password", "密码")));
  ConfirmButton->setText(Q(Lang(ctx_, "ui/confirm", "确定")));
  // Labels size themselves to their text, as a translation may be longer than the design's.
  AccountLabel->adjustSize();
  PasswordLabel->adjustSize();
}

void TAuthConfigDialogForm::ConfirmButtonClick() {
  Guarded(ctx_, [this] {
    if (ChangeApacheAuthAccount(ctx_, S(authAccountInput->text()), S(authPasswordInput->text()))) accept();
  });
}

}  // namespace runner
