#include "cli/invocation.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/config/settings.h"
#include "core/dbpassword/mysql_password.h"
#include "core/i18n/catalog.h"
#include "core/lifecycle/startup.h"
#include "core/util/error.h"
#include "core/util/format.h"

namespace runner::cli {

namespace {

// Where the panel shows an error in a box.
void ReportError(Terminal& term, const std::string& message) { term.prompter.ShowMessage(message); }

// Passes every message on except one already shown: the close saves the settings again, and a save
// that failed for the command fails the same way.
class RepeatFilter : public Prompter {
 public:
  RepeatFilter(Prompter& inner, std::string shown) : inner_(inner), shown_(std::move(shown)) {}
  void ShowMessage(const std::string& text) override {
    if (text != shown_) inner_.ShowMessage(text);
  }
  bool AskYesNo(const std::string& text) override { return inner_.AskYesNo(text); }
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initial, Typing typing) override {
    return inner_.AskText(caption, prompt, initial, typing);
  }

 private:
  Prompter& inner_;
  std::string shown_;
};

// --yes accepts the proposed database password without printing it.
void ReportAcceptedPassword(Context& ctx, Terminal& term) {
  const std::optional<std::string>& accepted = term.prompter.AcceptedUnseen();
  if (!accepted) return;
  for (const std::string& line : AcceptedPasswordReport(ctx, *accepted, term.out.IsTerminal()))
    term.out.Line(line);
}

const Command& TheCommand(const Invocation& inv) {
  const Command* command = FindCommand(inv.command);
  if (command == nullptr) throw RunnerError("runnerctl has no command \"" + inv.command + "\"");
  return *command;
}

// The first show of the window applies the user's language; a language that cannot be loaded leaves
// the start-up language in place, as the panel does after showing the error.
void ApplyUserLanguage(Context& ctx, Terminal& term) {
  try {
    SelectLanguage(ctx, ctx.UserConfiguration.Language);
  } catch (const std::exception& e) {
    ReportError(term, e.what());
  }
}

// A command that writes the settings file alone: where the runtime lies is all it needs to know.
int RunWithoutOpening(Context& ctx, const Command& command, const Invocation& inv, Terminal& term) {
  Session session{ctx, inv, term};
  int code = kExitFailed;
  try {
    FillOsEnvironment(ctx);
    code = command.run(session);
  } catch (const std::exception& e) {
    ReportError(term, e.what());
  }
  term.out.Finish();
  return code;
}

}  // namespace

int RunInvocation(Context& ctx, const Invocation& inv, Terminal& term) {
  const Command& command = TheCommand(inv);
  if (command.access == Access::SettingsFileOnly) return RunWithoutOpening(ctx, command, inv, term);
  const StartupOutcome startup =
      RunStartup(ctx, LooksOnly(command, inv) ? Opening::ReadOnly : Opening::Prepare);
  if (startup.quit) {
    term.out.Finish();
    return kExitRefused;  // the panel ends here without saving anything
  }
  Session session{ctx, inv, term};
  int code = kExitFailed;  // a start-up error has been shown already; the command does not run
  std::string failure;
  if (startup.error.empty()) {
    ApplyUserLanguage(ctx, term);
    try {
      code = command.run(session);
    } catch (const std::exception& e) {
      failure = e.what();
      ReportError(term, failure);
      code = kExitFailed;
    }
    ReportAcceptedPassword(ctx, term);
  }
  Prompter* const prompter = ctx.sv.prompter;
  RepeatFilter filter(*prompter, failure);
  ctx.sv.prompter = &filter;
  // The settings the command changed (or the time of the run) not saved: it could not do all it had
  // to.
  if (!RunClose(ctx, FrontEnd::Terminal)) code = kExitFailed;
  ctx.sv.prompter = prompter;
  term.out.Finish();
  return code;
}

}  // namespace runner::cli
