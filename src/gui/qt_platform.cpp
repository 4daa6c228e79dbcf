#include "gui/qt_platform.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QInputDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QUrl>

namespace runner {

QString QtPrompter::Title() const {
  return parent_ != nullptr ? parent_->window()->windowTitle() : QString();
}

void QtPrompter::ShowMessage(const std::string& text) {
  QMessageBox::information(parent_, Title(), Q(text), QMessageBox::Ok);
}

bool QtPrompter::AskYesNo(const std::string& text) {
  return QMessageBox::question(parent_, Title(), Q(text), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

std::optional<std::string> QtPrompter::AskText(const std::string& caption, const std::string& prompt,
                                               const std::string& initial, bool masked) {
  bool ok = false;
  const QString value = QInputDialog::getText(
      parent_, Q(caption), Q(prompt), masked ? QLineEdit::Password : QLineEdit::Normal, Q(initial), &ok);
  if (!ok) return std::nullopt;
  return S(value);
}

void QtShell::OpenUrl(const std::string& url) {
  // Tolerant parsing keeps the percent-encoded account of a product address as it is.
  QDesktopServices::openUrl(QUrl(Q(url), QUrl::TolerantMode));
}

void QtShell::CopyText(const std::string& text) { QGuiApplication::clipboard()->setText(Q(text)); }

void MemoSink::Append(const std::string& text) {
  // The panel's lines are written with CR LF; the text box knows one kind of break.
  QString piece = Q(text);
  piece.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  piece.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QTextCursor cursor = memo_->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(piece);
  memo_->setTextCursor(cursor);
  memo_->verticalScrollBar()->setValue(memo_->verticalScrollBar()->maximum());
  constexpr qint64 kPaintIntervalMs = 30;
  if (!sincePaint_.isValid() || sincePaint_.elapsed() >= kPaintIntervalMs) {
    ctx_.Idle();
    sincePaint_.start();
  }
}

void QtPump::Pump() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace runner
