/*
 * Carries the panel's prompts, messages and waits over to Qt widgets. Text crosses the border as
 * UTF-8 std::string and is turned into QString and back by Q and S. Output put into the memo calls
 * the context's idle hook at intervals, and a pump run processes pending Qt events with an input
 * filter on the application, so a handler still at work gets repaints but no clicks or keys. A
 * window carrying the kTakesInputWhileBusy property is exempt from that filter.
 */
#include "gui/qt_platform.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOption>
#include <QTextCursor>
#include <QWindow>

namespace runner {

namespace {

QLineEdit::EchoMode EchoModeOf(Typing typing) {
  return typing == Typing::Masked ? QLineEdit::Password : QLineEdit::Normal;
}

}  // namespace

// The parent is a QPointer, so it reads as null both before SetParent and after the window is
// destroyed; the title is then empty.
QString QtPrompter::Title() const {
  return parent_ != nullptr ? parent_->window()->windowTitle() : QString();
}

void QtPrompter::ShowMessage(const std::string& text) {
  QMessageBox::information(parent_, Title(), Q(text), QMessageBox::Ok);
}

// No is the default button, so Enter pressed without choosing does not confirm.
bool QtPrompter::AskYesNo(const std::string& text) {
  return QMessageBox::question(parent_, Title(), Q(text), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

std::optional<std::string> QtPrompter::AskText(const std::string& caption, const std::string& prompt,
                                               const std::string& initial, Typing typing) {
  bool ok = false;
  const QString value =
      QInputDialog::getText(parent_, Q(caption), Q(prompt), EchoModeOf(typing), Q(initial), &ok);
  // Only ok tells a cancelled box from an empty text that was accepted; the value is empty in both
  // cases.
  if (!ok) return std::nullopt;
  return S(value);
}

namespace {

// An input box whose OK passes its value through a check first.
class CheckedInputDialog : public QInputDialog {
 public:
  CheckedInputDialog(QWidget* parent, std::function<QString(const QString&)> check)
      : QInputDialog(parent), check_(std::move(check)) {}

  // OK and Enter both end in done(), so the check sits here; returning without the base call
  // leaves exec() running and the box open. Cancelling skips the check.
  void done(int result) override {
    if (result == QDialog::Accepted) {
      const QString refusal = check_(textValue());
      if (!refusal.isEmpty()) {
        QMessageBox::information(this, windowTitle(), refusal, QMessageBox::Ok);
        if (auto* field = findChild<QLineEdit*>()) {
          field->setFocus();
          field->selectAll();
        }
        return;
      }
    }
    QInputDialog::done(result);
  }

 private:
  std::function<QString(const QString&)> check_;
};

}  // namespace

std::optional<std::string> QtPrompter::AskCheckedText(
    const std::string& caption, const std::string& prompt, const std::string& initial, Typing typing,
    const std::function<std::string(const std::string&)>& check) {
  // Holding check by reference is enough, as the box lives and runs only within this call.
  CheckedInputDialog box(parent_, [&check](const QString& value) { return Q(check(S(value))); });
  box.setObjectName("checkedInputBox");
  box.setWindowTitle(Q(caption));
  box.setLabelText(Q(prompt));
  box.setTextEchoMode(EchoModeOf(typing));
  box.setTextValue(Q(initial));
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  return S(box.textValue());
}

bool QtPrompter::OfferCopy(const std::string& text, const std::string& copyCaption) {
  QMessageBox box(QMessageBox::Information, Title(), Q(text), QMessageBox::Ok, parent_);
  box.setObjectName("copyOfferBox");
  QPushButton* copy = box.addButton(Q(copyCaption), QMessageBox::ActionRole);
  copy->setObjectName("copyOfferButton");
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  // Only reports the choice; the copying is left to the caller.
  return box.clickedButton() == copy;
}

// Tries the capital first, then either case: "Restart All" with 'a' gives "Restart &All", "Start"
// gives "St&art". For "R&D" with 'D' the doubled "R&&D" has its only D right after an "&", so the
// search runs out and the result is "R&&D(&D)".
QString WithMnemonic(const QString& caption, char letter) {
  QString text = caption;
  // Must come before the marker goes in, or the marker would be doubled too and show as a plain
  // "&".
  text.replace('&', QStringLiteral("&&"));
  if (letter == 0) return text;
  const QChar upper = QChar::fromLatin1(letter).toUpper();
  qsizetype at = text.indexOf(upper);
  if (at < 0) at = text.indexOf(QChar::fromLatin1(letter), 0, Qt::CaseInsensitive);
  // An "&" doubled above is no place for the key.
  while (at > 0 && text[at - 1] == '&')
    at = text.indexOf(QChar::fromLatin1(letter), at + 1, Qt::CaseInsensitive);
  if (at >= 0) return text.left(at) + '&' + text.mid(at);
  return text + QStringLiteral("(&") + upper + ')';
}

namespace {

class DefaultButtonFocusStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    QProxyStyle::drawControl(element, option, painter, widget);
    // The frame goes over the finished button, and only when focus came by keyboard; a mouse click
    // leaves the button as the base style drew it.
    if (element != CE_PushButton || !(option->state & State_HasFocus) ||
        !(option->state & State_KeyboardFocusChange)) {
      return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(option->palette.color(QPalette::Highlight), 2, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(4, 4, -4, -4), 2, 2);
    painter->restore();
  }
};

}  // namespace

void ShowFocusOnDefaultButton(QPushButton* button) {
  // Built from the style's name, the proxy gets a base instance of its own; handing it the
  // application's style object would make it the owner of that. setStyle takes no ownership, so
  // the button becomes the parent and deletes the proxy.
  auto* style = new DefaultButtonFocusStyle(QApplication::style()->name());
  style->setParent(button);
  button->setStyle(style);
}

void QtShell::CopyText(const std::string& text) { QGuiApplication::clipboard()->setText(Q(text)); }

// Both formats are fixed here, so a later font change on the memo does not reach them. The memo's
// font must be sized in pixels by then: pixelSize() is -1 for one sized in points.
MemoSink::MemoSink(QPlainTextEdit* memo, const Context& ctx) : memo_(memo), ctx_(ctx) {
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(memo->font().pixelSize());
  fixedPitch_.setFont(fixed);
  plain_.setFont(memo->font());
}

void MemoSink::Append(const std::string& text) { Insert(text, plain_); }

void MemoSink::AppendFixedPitch(const std::string& text) { Insert(text, fixedPitch_); }

void MemoSink::Insert(const std::string& text, const QTextCharFormat& format) {
  // The panel's lines are written with CR LF; the text box knows one kind of break.
  QString piece = Q(text);
  // The pair goes first: "a\r\nb" becomes "a\nb", while replacing the lone CR first would leave
  // two breaks.
  piece.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  piece.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QTextCursor cursor = memo_->textCursor();
  cursor.movePosition(QTextCursor::End);
  // Every piece names its format: text added at the end would otherwise take on the one before it.
  cursor.insertText(piece, format);
  memo_->setTextCursor(cursor);
  memo_->verticalScrollBar()->setValue(memo_->verticalScrollBar()->maximum());
  constexpr qint64 kPaintIntervalMs = 30;
  // The timer is invalid until its first start, so the first piece is painted at once. Pieces
  // arriving within the interval are already in the document and show with the next repaint.
  if (!sincePaint_.isValid() || sincePaint_.elapsed() >= kPaintIntervalMs) {
    ctx_.Idle();
    sincePaint_.start();
  }
}

bool InputDropper::eventFilter(QObject* watched, QEvent* event) {
  if (auto* widget = qobject_cast<QWidget*>(watched);
      widget != nullptr && widget->window()->property(kTakesInputWhileBusy).toBool()) {
    return QObject::eventFilter(watched, event);
  }
  // A QWindow is no QWidget, so the check above misses it; its top-level widget is found by
  // comparing window handles.
  if (auto* window = qobject_cast<QWindow*>(watched); window != nullptr) {
    // Input reaches a widget's window first; the window of the box that may take it lets it by.
    for (const QWidget* top : QApplication::topLevelWidgets()) {
      if (top->windowHandle() == window && top->property(kTakesInputWhileBusy).toBool()) {
        return QObject::eventFilter(watched, event);
      }
    }
  }
  // Returning true ends the event here; whatever is not listed, such as paint and timer events,
  // goes on to its receiver.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    default:
      return QObject::eventFilter(watched, event);
  }
}

void QtPump::Pump() {
  // Processing events may lead back into Pump. Only the outermost call (depth 0 to 1) installs the
  // filter and only its end (1 to 0) removes it; otherwise an inner call's end would let input
  // through for the rest of the outer one.
  if (depth_++ == 0) QCoreApplication::instance()->installEventFilter(&dropper_);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (--depth_ == 0) QCoreApplication::instance()->removeEventFilter(&dropper_);
}

}  // namespace runner
