/*
 * A fixed-size dialog that edits one account name and its password. The constructor builds the
 * controls and copies the saved values into the fields once, while each showing renews only the
 * captions. Confirming hands both texts to ChangeApacheAuthAccount, whose result decides whether
 * the dialog closes. The context is held by reference and must outlive the dialog.
 */
#include "gui/auth_config_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "core/access/access.h"
#include "core/base/output.h"
#include "core/lifecycle/texts.h"
#include "gui/qt_platform.h"

namespace runner {

TAuthConfigDialogForm::TAuthConfigDialogForm(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ctx_(ctx) {
  setObjectName("AuthConfigDialogForm");
  setWindowTitle(Design("AuthConfigDialogForm"));
  setFixedSize(320, 223);

  AccountLabel = new QLabel(Design("AccountLabel"), this);
  AccountLabel->setObjectName("AccountLabel");
  AccountLabel->setGeometry(16, 8, 54, 24);
  // This text lasts only until FormCreate overwrites it at the end of the constructor.
  authAccountInput = new QLineEdit(Design("authAccountInput"), this);
  authAccountInput->setObjectName("authAccountInput");
  authAccountInput->setGeometry(16, 40, 288, 32);
  PasswordLabel = new QLabel(Design("PasswordLabel"), this);
  PasswordLabel->setObjectName("PasswordLabel");
  PasswordLabel->setGeometry(16, 88, 36, 24);
  authPasswordInput = new QLineEdit(this);
  authPasswordInput->setObjectName("authPasswordInput");
  authPasswordInput->setGeometry(16, 120, 288, 32);
  authPasswordInput->setEchoMode(QLineEdit::Password);
  ConfirmButton = new QPushButton(Design("ConfirmButton"), this);
  ConfirmButton->setObjectName("ConfirmButton");
  ConfirmButton->setGeometry(16, 168, 288, 40);
  // Enter pressed in either field then confirms, without a move to the button.
  ConfirmButton->setDefault(true);
  ShowFocusOnDefaultButton(ConfirmButton);

  // A reader names each field by its label.
  AccountLabel->setBuddy(authAccountInput);
  PasswordLabel->setBuddy(authPasswordInput);

  connect(ConfirmButton, &QPushButton::clicked, this, &TAuthConfigDialogForm::ConfirmButtonClick);
  // Has to come after the fields are created, since it writes into both.
  FormCreate();
}

// Filled once: a value typed and abandoned is shown again at the next showing.
void TAuthConfigDialogForm::FormCreate() {
  authAccountInput->setText(Q(ctx_.UserConfiguration.ApacheAuthAccount));
  authPasswordInput->setText(Q(ctx_.UserConfiguration.ApacheAuthPassword));
}

void TAuthConfigDialogForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored. The captions are renewed only when the program itself shows the dialog.
  if (!event->spontaneous()) FormShow();
}

void TAuthConfigDialogForm::FormShow() {
  // Computed anew from the context at each showing, so the dialog need not be rebuilt when its
  // wording changes.
  const AuthDialogTexts t = ComputeAuthDialogTexts(ctx_);
  setWindowTitle(Q(t.title));
  AccountLabel->setText(Q(t.account));
  PasswordLabel->setText(Q(t.password));
  ConfirmButton->setText(Q(t.confirm));
  // Labels size themselves to their text, as a translation may be longer than the design's.
  AccountLabel->adjustSize();
  PasswordLabel->adjustSize();
}

void TAuthConfigDialogForm::ConfirmButtonClick() {
  Guarded(ctx_, [this] {
    // On false the dialog stays open with the typed values in place, so the user can correct them
    // and confirm again.
    if (ChangeApacheAuthAccount(ctx_, S(authAccountInput->text()), S(authPasswordInput->text()))) accept();
  });
}

}  // namespace runner
