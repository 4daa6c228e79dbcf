#include "cli/terminal.h"

#include "cli/terminal_io.h"
#include "core/util/text.h"

namespace runner::cli {

void TerminalStream::Emit(std::string_view bytes) {
  if (bytes.empty()) return;
  atLineStart_ = bytes.back() == '\n';
  WriteStream(fd_, bytes);
}

void TerminalStream::Break() {
  if (dropBreak_) {
    dropBreak_ = false;
    return;
  }
  Emit("\n");
}

void TerminalStream::Write(std::string_view panelText) {
  std::string out;
  auto flushText = [&] {
    if (out.empty()) return;
    dropBreak_ = false;
    Emit(out);
    out.clear();
  };
  for (char c : panelText) {
    if (pendingCr_) {
      pendingCr_ = false;
      if (c == '\n') {
        flushText();
        Break();
        continue;
      }
      out += '\r';  // a lone CR is the text's own business
    }
    if (c == '\r') {
      pendingCr_ = true;
    } else {
      out += c;
    }
  }
  flushText();
}

void TerminalStream::Line(std::string_view text) {
  Write("\r\n");
  Text(text);
}

void TerminalStream::Text(std::string_view text) {
  if (text.empty()) return;
  dropBreak_ = false;
  Emit(text);
}

void TerminalStream::AfterTypedLine() {
  atLineStart_ = true;
  dropBreak_ = true;
}

void TerminalStream::Finish() {
  if (pendingCr_) {
    pendingCr_ = false;
    Emit("\r");
  }
  if (!atLineStart_) Emit("\n");
  dropBreak_ = true;
}

TerminalInput::TerminalInput() : interactive_(StdinIsTerminal()) {}

std::optional<std::string> TerminalInput::ReadLine(Typing typing, const std::function<void()>& prompt) {
  std::shared_ptr<void> quiet;
  if (typing == Typing::Masked && interactive_) quiet = EchoOff();
  if (prompt) prompt();
  std::optional<std::string> line = ReadInputLine();
  // A line written on Windows keeps its CR before the LF; it is not part of the value.
  if (line && !line->empty() && line->back() == '\r') line->pop_back();
  return line;
}

bool TerminalStream::IsTerminal() const { return StreamIsTerminal(fd_); }

void TerminalPrompter::ShowMessage(const std::string& text) { out_.Line(text); }

bool TerminalPrompter::AskYesNo(const std::string& text) {
  out_.Line(text + " [y/N] ");
  if (answer_ != Answer::Ask || !in_.Interactive()) {
    const bool yes = answer_ == Answer::Yes;
    out_.Text(yes ? "y" : "n");
    return yes;
  }
  const std::optional<std::string> reply = in_.ReadLine(Typing::Shown);
  if (!reply) {
    out_.Text("\n");
    out_.AfterTypedLine();
    return false;
  }
  out_.AfterTypedLine();
  const std::string word = ToLowerAscii(TrimControl(*reply));
  return word == "y" || word == "yes";
}

std::optional<std::string> TerminalPrompter::AskText(const std::string& caption, const std::string& prompt,
                                                     const std::string& initial, Typing typing) {
  const bool masked = typing == Typing::Masked;
  out_.Line(caption);
  out_.Line(prompt);
  if (answer_ != Answer::Ask || !in_.Interactive()) {
    // A proposal is accepted by --yes without being printed: the output may end up in a log. With
    // nothing proposed there is nothing to accept.
    const bool accept = answer_ == Answer::Yes && !initial.empty();
    out_.Text(accept ? " (--yes)" : " (cancelled)");
    if (!accept) return std::nullopt;
    acceptedUnseen_ = initial;
    return initial;
  }
  // On a terminal the proposal is shown, as in the box; Enter takes it, end of input cancels.
  if (!masked && !initial.empty()) out_.Text(" [" + initial + "]");
  out_.Text(" ");
  const std::optional<std::string> reply = in_.ReadLine(typing);
  if (masked || !reply) out_.Text("\n");
  out_.AfterTypedLine();
  if (!reply) return std::nullopt;
  if (reply->empty()) return initial;
  return reply;
}

std::optional<std::string> ReadSecret(TerminalStream& out, TerminalInput& in, const std::string& prompt) {
  if (!in.Interactive()) return in.ReadLine(Typing::Shown);
  const std::optional<std::string> secret = in.ReadLine(Typing::Masked, [&] { out.Line(prompt); });
  out.Text("\n");  // the Enter was not echoed
  out.AfterTypedLine();
  return secret;
}

}  // namespace runner::cli
