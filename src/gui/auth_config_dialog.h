#pragma once
// The account dialog: the one basic-auth account that protects the sites.
#include <QDialog>

#include "core/base/context.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace runner {

class TAuthConfigDialogForm : public QDialog {
  Q_OBJECT
 public:
  // Created after the start-up sequence, so the settings it copies are loaded.
  TAuthConfigDialogForm(Context& ctx, QWidget* parent);

  QLabel* AccountLabel = nullptr;
  QLineEdit* authAccountInput = nullptr;
  QLabel* PasswordLabel = nullptr;
  QLineEdit* authPasswordInput = nullptr;
  QPushButton* ConfirmButton = nullptr;

 public slots:
  void ConfirmButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void FormShow();

  Context& ctx_;
};

}  // namespace runner
