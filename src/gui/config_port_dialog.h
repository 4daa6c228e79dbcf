#pragma once
// The port dialog: the saved Apache and MySQL ports and whether a busy port may be changed at start.
#include <QDialog>
#include <optional>

#include "core/context.h"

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

 private:
  QLineEdit* field_;
  int position_;
};

class TConfigPortDialog : public QDialog {
  Q_OBJECT
 public:
  TConfigPortDialog(Context& ctx, QWidget* parent);

  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  PortUpDown* UpDown1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Edit2 = nullptr;
  PortUpDown* UpDown2 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QPushButton* Button1 = nullptr;

 public slots:
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  // The port of a field, or the message naming the field and what it holds.
  std::optional<int> FieldPort(const QLabel* caption, const QLineEdit* field);

  Context& ctx_;
};

}  // namespace runner
