#pragma once
// The port dialog: the saved Apache and MySQL ports and whether a busy port may be changed at start.
#include <QDialog>
#include <optional>

#include "core/base/context.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace runner {

// Up and down buttons attached to a port field. They step over the whole port range and start from
// what is typed, so a typed port is never clamped to a narrower range.
class PortUpDown : public QWidget {
  Q_OBJECT
 public:
  PortUpDown(QLineEdit* field, int position, QWidget* parent);
  void Step(int delta);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // A focus frame around both arrows while the keyboard is on them.
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QLineEdit* field_;
  int position_;
};

// The port dialog (TConfigPortDialog, with its controls named Label1 ... Button1 as the rest of the
// program and its tests know them).
class TConfigPortDialog : public QDialog {
  Q_OBJECT
 public:
  TConfigPortDialog(Context& ctx, QWidget* parent);

  QLabel* Label1 = nullptr;        // "apache port"
  QLineEdit* Edit1 = nullptr;      // the Apache port
  PortUpDown* UpDown1 = nullptr;   // steps Edit1
  QLabel* Label2 = nullptr;        // "mysql port"
  QLineEdit* Edit2 = nullptr;      // the MySQL port
  PortUpDown* UpDown2 = nullptr;   // steps Edit2
  QCheckBox* CheckBox1 = nullptr;  // change a busy port automatically at start
  // Serve other computers (HTTPS, behind the account), the note that it waits for the next start
  // while the services run, and the folder of the certificate colleagues import.
  QCheckBox* NetworkCheckBox = nullptr;
  QLabel* NetworkNoteLabel = nullptr;
  QPushButton* CertificatesButton = nullptr;
  QPushButton* Button1 = nullptr;  // confirm

 public slots:
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();

  Context& ctx_;
};

}  // namespace runner
