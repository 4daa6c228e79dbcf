#include "cli/commands.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app/startup.h"
#include "core/config/layout.h"
#include "core/config/settings.h"
#include "core/error.h"
#include "core/i18n/texts.h"
#include "core/i18n/version.h"
#include "core/output/output.h"
#include "core/ports/port_rules.h"
#include "core/serverconf/access.h"
#include "core/serverconf/mysql_password.h"
#include "core/services/init_bat.h"
#include "core/services/run_state.h"
#include "core/services/service_query.h"
#include "core/tools/backup.h"
#include "core/tools/logs.h"
#include "core/util/format.h"
#include "core/util/text.h"

namespace runner::cli {

namespace {

// What a subcommand works with. state follows the panel's start button: the close shows its notice
// that the services keep running whenever that button would be disabled.
struct Session {
  Context& ctx;
  const Invocation& inv;
  Terminal& term;
  RunState state = RunState::Stopped;

  void Fact(const std::string& key, const std::string& value) { term.out.Line(key + ": " + value); }
  RenderFn Follow() {
    return [this](RunState s) { state = s; };
  }
};

int Result(bool ok) { return ok ? kExitOk : kExitFailed; }

std::string OnOff(bool flag) { return flag ? "on" : "off"; }

void PrintProduct(Session& s, const std::string& prefix, const ProductSystemConfig& product) {
  s.Fact(prefix + ".title", product.Title);
  s.Fact(prefix + ".version", product.Version);
}

void PrintService(Session& s, const std::string& key, const std::string& serviceName,
                  const std::string& status, int port, const std::string& version) {
  s.Fact(key + ".service", serviceName);
  s.Fact(key + ".status", status);
  s.Fact(key + ".port", std::to_string(port));
  s.Fact(key + ".version", version);
}

// The states are the ones start-up has just asked for.
int Status(Session& s) {
  const Context& ctx = s.ctx;
  s.Fact("panel.version", GetVersionText());
  const ApacheConfigRecord& apache = ctx.ApacheConfig;
  PrintService(s, "apache", apache.ServiceName, apache.Status, apache.Port, apache.Version);
  const MysqlConfigRecord& mysql = ctx.MysqlConfig;
  PrintService(s, "mysql", mysql.ServiceName, mysql.Status, mysql.Port, mysql.Version);
  s.Fact("php.version", ctx.PhpConfig.Version);
  s.Fact("product.id", ctx.ProductConfig.Id);
  if (ctx.ProductConfig.Id != kAllProducts) {
    PrintProduct(s, "product", ctx.ProductConfig);
    return kExitOk;
  }
  s.Fact("product.title", ctx.ProductConfig.Title);
  PrintProduct(s, "product.quarno", ctx.QuarnoConfig);
  PrintProduct(s, "product.paldor", ctx.PaldorConfig);
  PrintProduct(s, "product.vostrel", ctx.VostrelConfig);
  return kExitOk;
}

int Start(Session& s) {
  // The panel offers its start button only while the stack is stopped.
  if (s.state == RunState::Running) {
    const Context& ctx = s.ctx;
    s.term.out.Line(Lang(ctx, "message/cliAlreadyRunning", "两个服务都已在运行。"));
    return kExitOk;
  }
  return Result(RunClicked(s.ctx, s.Follow()) == RunState::Running);
}

int Stop(Session& s) { return Result(StopClicked(s.ctx, s.Follow()) == RunState::Stopped); }

int Uninstall(Session& s) {
  UninstallClicked(
      s.ctx, [&s] { s.state = RunState::Starting; }, s.Follow());
  // The removal's own result covers MySQL only; every removal ends with a status query of its service.
  return Result(s.ctx.ApacheConfig.Status == kStatusFailed && s.ctx.MysqlConfig.Status == kStatusFailed);
}

void PrintPorts(Session& s) {
  const UserConfigurationRecord& user = s.ctx.UserConfiguration;
  s.Fact("apache.port", std::to_string(user.ApachePort));
  s.Fact("mysql.port", std::to_string(user.MysqlPort));
  s.Fact("auto-change", OnOff(user.AutoChangePort));
}

// A port this user's servers cannot use, named with its option; nothing is stored then.
bool RefusedPort(Session& s, const std::string& option, const std::optional<int>& port) {
  if (!port) return false;
  const std::string refusal = PortRefusal(s.ctx, option, std::to_string(*port));
  if (!refusal.empty()) s.term.out.Line(refusal);
  return !refusal.empty();
}

// As the port dialog confirms: the settings and the records in use change at once, the server files
// follow at the next start.
int Ports(Session& s) {
  const Invocation& inv = s.inv;
  if (inv.apachePort || inv.mysqlPort || inv.autoChangePort) {
    Context& ctx = s.ctx;
    if (RefusedPort(s, "--apache", inv.apachePort) || RefusedPort(s, "--mysql", inv.mysqlPort)) {
      return kExitFailed;
    }
    if (inv.apachePort) ctx.UserConfiguration.ApachePort = ctx.ApacheConfig.Port = *inv.apachePort;
    if (inv.mysqlPort) ctx.UserConfiguration.MysqlPort = ctx.MysqlConfig.Port = *inv.mysqlPort;
    if (inv.autoChangePort) ctx.UserConfiguration.AutoChangePort = *inv.autoChangePort;
    if (!SaveConfig(ctx, false)) return kExitFailed;
  }
  PrintPorts(s);
  return kExitOk;
}

int Auth(Session& s) {
  const std::vector<std::string>& words = s.inv.words;
  if (words.empty()) {
    const UserConfigurationRecord& user = s.ctx.UserConfiguration;
    s.Fact("auth.enabled", OnOff(user.EnableApacheAuth));
    s.Fact("auth.account", user.ApacheAuthAccount);
    s.Fact("auth.password", kMask);
    return kExitOk;
  }
  if (words[0] == "on" || words[0] == "off") {
    // As the check box: the files now, the setting with the close.
    SetApacheAuthEnabled(s.ctx, words[0] == "on");
    return kExitOk;
  }
  // No input at all is an empty password, which the account dialog refuses with its message.
  const Context& ctx = s.ctx;
  const std::string prompt = LangFormat(ctx, "message/cliAccountPassword", "%s 的密码：", {words[1]}) + " ";
  const std::string password = ReadSecret(s.term.out, s.term.in, prompt).value_or("");
  return Result(ChangeApacheAuthAccount(s.ctx, words[1], password));
}

int DbPassword(Session& s) {
  Context& ctx = s.ctx;
  if (s.inv.check) {
    if (!IsWeakMySqlPassword(ctx, GetMySqlPassword(ctx))) {
      s.term.out.Line(Lang(ctx, "message/cliPasswordNotWeak", "数据库密码不是弱密码，无需更改。"));
      return kExitOk;
    }
    return Result(CheckWeakMySqlPassword(ctx));
  }
  const std::optional<std::string> password =
      ReadSecret(s.term.out, s.term.in, Lang(ctx, "message/cliNewDbPassword", "新的数据库密码：") + " ");
  if (!password) {
    // Like a cancelled input box: a script that forgot to pipe the password changes nothing.
    s.term.out.Line(Lang(ctx, "message/cliNoNewPassword", "没有输入新密码，未做任何更改。"));
    return kExitFailed;
  }
  return Result(ApplyChosenMySqlPassword(ctx, *password));
}

int Backup(Session& s) { return Result(BackupMenu(s.ctx)); }

int Scripts(Session& s) {
  if (s.ctx.ProductConfig.InitBatFile.empty()) {
    const Context& ctx = s.ctx;
    s.term.out.Line(Lang(ctx, "message/cliNoScriptGenerator", "产品没有脚本生成程序。"));
    return kExitFailed;
  }
  return Result(InitBatMenu(s.ctx));
}

int Logs(Session& s) {
  const MainWindowTexts texts = ComputeMainWindowTexts(s.ctx, true, "", false, "");
  const std::vector<std::pair<MenuText, LogItem>> items = {
      {texts.productLog, LogItem::Product},     {texts.productProLog, LogItem::ProductPro},
      {texts.all3Log, LogItem::All3},           {{texts.apacheLog, true}, LogItem::Apache},
      {{texts.mysqlLog, true}, LogItem::Mysql}, {{texts.phpLog, true}, LogItem::Php}};
  for (const auto& [menu, item] : items) {
    if (menu.visible) s.Fact(menu.caption, LogFolder(s.ctx, item));
  }
  return kExitOk;
}

int Version(Session& s) {
  s.term.out.Line(GetVersionText());
  return kExitOk;
}

struct Handler {
  std::string_view name;
  int (*run)(Session&);
};

// The names are those the parser accepts (cli/options.cpp).
constexpr Handler kHandlers[] = {
    {"status", Status},
    {"start", Start},
    {"stop", Stop},
    {"uninstall", Uninstall},
    {"ports", Ports},
    {"auth", Auth},
    {"db-password", DbPassword},
    {"backup", Backup},
    {"scripts", Scripts},
    {"logs", Logs},
    {"version", Version},
};

int RunCommand(Session& s) {
  for (const Handler& handler : kHandlers) {
    if (handler.name == s.inv.command) return handler.run(s);
  }
  throw RunnerError("runnerctl has no command \"" + s.inv.command + "\"");
}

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
                                     const std::string& initial, bool masked) override {
    return inner_.AskText(caption, prompt, initial, masked);
  }

 private:
  Prompter& inner_;
  std::string shown_;
};

// --yes accepts the proposed database password without printing it (the output may go to a log):
// say where it was written, and show it only to a person at a terminal.
void ReportAcceptedPassword(Session& s) {
  const std::optional<std::string>& accepted = s.term.prompter.AcceptedUnseen();
  if (!accepted || GetMySqlPassword(s.ctx) != *accepted) return;  // not taken: the failure was shown
  const std::vector<std::string> files = ProductMyConfigFiles(s.ctx, {"quarno", "paldor", "vostrel"});
  std::string where;
  for (const std::string& file : files) where += (where.empty() ? "" : ", ") + file;
  s.term.out.Line("The new database password was written to " + where + ".");
  if (s.term.out.IsTerminal()) s.term.out.Line("New database password: " + *accepted);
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

}  // namespace

int RunInvocation(Context& ctx, const Invocation& inv, Terminal& term) {
  const StartupOutcome startup = RunStartup(ctx);
  if (startup.quit) {
    term.out.Finish();
    return kExitRefused;  // the panel ends here without saving anything
  }
  Session session{ctx, inv, term, startup.running ? RunState::Running : RunState::Stopped};
  int code = kExitFailed;  // a start-up error has been shown already; the command does not run
  std::string failure;
  if (startup.error.empty()) {
    ApplyUserLanguage(ctx, term);
    try {
      code = RunCommand(session);
    } catch (const std::exception& e) {
      failure = e.what();
      ReportError(term, failure);
      code = kExitFailed;
    }
    ReportAcceptedPassword(session);
  }
  Prompter* const prompter = ctx.sv.prompter;
  RepeatFilter filter(*prompter, failure);
  ctx.sv.prompter = &filter;
  RunClose(ctx, session.state != RunState::Stopped);
  ctx.sv.prompter = prompter;
  term.out.Finish();
  return code;
}

}  // namespace runner::cli
