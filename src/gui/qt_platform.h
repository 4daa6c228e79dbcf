#pragma once
// The Qt side of the platform interfaces that need a desktop: message and input boxes, the browser
// and the clipboard, the message panel and the pump that keeps the window painting during a wait.
#include <QElapsedTimer>
#include <QPointer>
#include <QTextCharFormat>
#include <QWidget>
#include <exception>
#include <string>
#include <string_view>

#include "core/base/context.h"
#include "core/i18n/design_texts.h"
#include "platform/interfaces.h"

class QPlainTextEdit;
class QPushButton;

namespace runner {

// Modal boxes over the main window (or centred on the screen before it exists).
class QtPrompter : public Prompter {
 public:
  void SetParent(QWidget* parent) { parent_ = parent; }
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initial, Typing typing) override;
  // The box stays open over a refusal: the reason shows over it, then the refused text is selected.
  std::optional<std::string> AskCheckedText(
      const std::string& caption, const std::string& prompt, const std::string& initial, Typing typing,
      const std::function<std::string(const std::string&)>& check) override;
  bool OfferCopy(const std::string& text, const std::string& copyCaption) override;

 private:
  QString Title() const;
  QPointer<QWidget> parent_;
};

// Copies through Qt's clipboard; addresses go to the platform's own opener, which says whether it
// could open them and prints nothing (Qt's opener writes a failed address, password and all, on
// standard error).
class QtShell : public Shell {
 public:
  explicit QtShell(Shell& addresses) : addresses_(addresses) {}
  bool OpenUrl(const std::string& url) override { return addresses_.OpenUrl(url); }
  bool EditFile(const std::string& path) override { return addresses_.EditFile(path); }
  void CopyText(const std::string& text) override;

 private:
  Shell& addresses_;
};

// Appends to the read-only message panel with the caret kept at the end; what is written is painted
// at once (through the pump, when there is one), at most every few milliseconds so that a command
// with thousands of output lines is not slowed down by repainting each one.
class MemoSink : public MessageSink {
 public:
  MemoSink(QPlainTextEdit* memo, const Context& ctx);
  void Append(const std::string& text) override;
  void AppendFixedPitch(const std::string& text) override;

 private:
  void Insert(const std::string& text, const QTextCharFormat& format);

  QPlainTextEdit* memo_;
  QTextCharFormat plain_;
  QTextCharFormat fixedPitch_;
  const Context& ctx_;
  QElapsedTimer sincePaint_;
};

// Gives a dialog's default button a focus frame of its own: some styles (Fusion) draw the default
// button as if it had the focus, so the keyboard arriving on it showed nothing.
void ShowFocusOnDefaultButton(QPushButton* button);

// The property of a window that takes input even while an action's waits drop it (the question a
// close asks during a start).
inline constexpr const char* kTakesInputWhileBusy = "runnerTakesInputWhileBusy";

// Drops what the user clicks or types (mouse buttons, wheel, keys and so shortcuts, context menus,
// touch) while it is installed on the application.
class InputDropper : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Lets the window repaint during a wait. What the user clicks or types meanwhile is dropped, not held
// back: held back, it would be delivered when the wait ends, to whatever the window shows then (a stop
// button that has just become enabled). Modal boxes of the running handler have event loops of their
// own and take input as usual.
class QtPump : public UiPump {
 public:
  void Pump() override;

 private:
  InputDropper dropper_;
  int depth_ = 0;
};

// The boundary of every handler: an error that reaches it is shown in a message box and the program
// goes on with the next event.
template <typename F>
void Guarded(Context& ctx, F&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    if (ctx.sv.prompter != nullptr) ctx.sv.prompter->ShowMessage(e.what());
  }
}

inline QString Q(const std::string& text) { return QString::fromStdString(text); }
// The designed text of the object named objectName (before a language applies).
inline QString Design(std::string_view objectName) {
  const std::string_view text = DesignText(objectName);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string S(const QString& text) { return text.toStdString(); }

// A caption with its access key: the letter marked where the caption has it as a Latin letter (the
// first capital of that letter, else its first occurrence), else "(&X)" appended, as Chinese menus
// write it. An "&" of the caption itself stays a character. No letter: the caption as it is.
QString WithMnemonic(const QString& caption, char letter);

// A word with its first letter in upper case, for the object names made from a server's key
// ("apache": "statusApache", "MenuItemConfigApache").
inline QString Capitalized(const std::string& word) {
  QString text = Q(word);
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

}  // namespace runner
