#pragma once
// The terminal side of runnerctl: the message panel and the debug log as text streams, questions asked
// on the terminal or answered by a flag, and passwords read without echo.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/interfaces.h"

namespace runner::cli {

// A stream of the panel's text on a terminal or a pipe. The panel starts every line with CR LF; here
// a line break becomes "\n", and the break that would open an empty first line, or follow an answer
// whose Enter already moved the terminal to a new line, is dropped. Everything is written at once.
class TerminalStream {
 public:
  explicit TerminalStream(int fd) : fd_(fd) {}

  void Write(std::string_view panelText);  // the panel's bytes, CR LF breaks
  void Line(std::string_view text);        // text on a line of its own
  void Text(std::string_view text);        // text added to the current line
  void AfterTypedLine();                   // the user's Enter has ended the line
  void Finish();                           // ends the last line
  bool IsTerminal() const;                 // a person reads it, not a pipe or a file

 private:
  void Break();
  void Emit(std::string_view bytes);

  int fd_;
  bool dropBreak_ = true;
  bool atLineStart_ = true;
  bool pendingCr_ = false;
};

// The message panel of the panel, on standard output.
class StreamSink : public MessageSink {
 public:
  explicit StreamSink(TerminalStream& stream) : stream_(stream) {}
  void Append(const std::string& text) override { stream_.Write(text); }

 private:
  TerminalStream& stream_;
};

// The debug console of the panel, on standard error.
class StreamConsole : public DebugConsole {
 public:
  explicit StreamConsole(TerminalStream& stream) : stream_(stream) {}
  void Write(const std::string& bytes) override { stream_.Write(bytes); }

 private:
  TerminalStream& stream_;
};

// Lines from standard input; on a terminal the echo can be turned off for secrets.
class TerminalInput {
 public:
  TerminalInput();
  bool Interactive() const { return interactive_; }
  // One line without its line break; nullopt at the end of input. prompt (may be empty) is shown once
  // the echo is off, so an answer typed the moment the prompt appears is neither shown nor lost.
  // Typing::Masked turns the echo off on a terminal.
  std::optional<std::string> ReadLine(Typing typing, const std::function<void()>& prompt = {});

 private:
  bool interactive_;
};

enum class Answer { Ask, Yes, No };

// The panel's boxes on a terminal. Without a terminal and without an answer flag every question gets
// the safe answer: No, or cancel.
class TerminalPrompter : public Prompter {
 public:
  TerminalPrompter(TerminalStream& out, TerminalInput& in, Answer answer)
      : out_(out), in_(in), answer_(answer) {}

  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initial, Typing typing) override;

  // The last proposal --yes accepted without showing it (the proposed database password).
  const std::optional<std::string>& AcceptedUnseen() const { return acceptedUnseen_; }

 private:
  TerminalStream& out_;
  TerminalInput& in_;
  Answer answer_;
  std::optional<std::string> acceptedUnseen_;
};

// A secret from standard input: asked without echo on a terminal, otherwise the first line of a pipe.
// nullopt when the input ended before a line.
std::optional<std::string> ReadSecret(TerminalStream& out, TerminalInput& in, const std::string& prompt);

}  // namespace runner::cli
