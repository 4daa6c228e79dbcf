#pragma once
// The Qt side of the platform interfaces that need a desktop: message and input boxes, the browser
// and the clipboard, the message panel and the pump that keeps the window painting during a wait.
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <string>

#include "core/context.h"
#include "platform/interfaces.h"

class QPlainTextEdit;

namespace runner {

// Modal boxes over the main window (or centred on the screen before it exists).
class QtPrompter : public Prompter {
 public:
  void SetParent(QWidget* parent) { parent_ = parent; }
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initial, bool masked) override;

 private:
  QString Title() const;
  QPointer<QWidget> parent_;
};

class QtShell : public Shell {
 public:
  void OpenUrl(const std::string& url) override;
  void CopyText(const std::string& text) override;
};

// Appends to the read-only message panel with the caret kept at the end; what is written is painted
// at once (through the pump, when there is one), at most every few milliseconds so that a command
// with thousands of output lines is not slowed down by repainting each one.
class MemoSink : public MessageSink {
 public:
  MemoSink(QPlainTextEdit* memo, const Context& ctx) : memo_(memo), ctx_(ctx) {}
  void Append(const std::string& text) override;

 private:
  QPlainTextEdit* memo_;
  const Context& ctx_;
  QElapsedTimer sincePaint_;
};

// Lets the window repaint while user input waits until the running handler has ended.
class QtPump : public UiPump {
 public:
  void Pump() override;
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
inline std::string S(const QString& text) { return text.toStdString(); }

}  // namespace runner
