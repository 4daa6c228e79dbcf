// The subcommands of runnerctl. Each is one entry of kCommands: its name, its help, its options and
// words, and what it runs; the core does the work, a subcommand only calls it and prints.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/subcommand.h"
#include "core/access/access.h"
#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/config/settings.h"
#include "core/dbpassword/mysql_password.h"
#include "core/lifecycle/config_files.h"
#include "core/lifecycle/runtime_init.h"
#include "core/lifecycle/texts.h"
#include "core/lifecycle/version.h"
#include "core/links/links.h"
#include "core/maintenance/backup.h"
#include "core/maintenance/init_bat.h"
#include "core/maintenance/logs.h"
#include "core/network/network.h"
#include "core/ports/port_rules.h"
#include "core/start/run_state.h"
#include "core/util/format.h"
#include "core/util/text.h"

namespace runner::cli {

namespace {

// Gives the same two words that ParseSwitch accepts, so a printed "auto-change: on" can be typed
// back as --auto on.
std::string OnOff(bool flag) { return flag ? "on" : "off"; }

// The prefix decides the keys: "product" for a single installed product gives product.title, while
// status passes "product." plus an id for each product of the bundle, so their lines stay apart.
void PrintProduct(Session& s, const std::string& prefix, const ProductSystemConfig& product) {
  s.Fact(prefix + ".title", product.Title);
  s.Fact(prefix + ".version", product.Version);
}

void PrintServer(Session& s, const std::string& key, ServerRole role) {
  const ServerConfigRecord& server = ServerConfig(s.ctx, role);
  s.Fact(key + ".service", server.ServiceName);
  // A service that runs while its server does not answer is said as the panel says it: coming up
  // while another process starts it, else a start that failed.
  std::string status = server.Status;
  if (server.Status == kStatusRunning) {
    const ServerState state = ServerStateOf(s.ctx, server.ServiceName);
    if (state == ServerState::Failed) status = "failed to start";
    if (state == ServerState::Starting) status = "starting";
  }
  s.Fact(key + ".status", status);
  s.Fact(key + ".port", std::to_string(server.Port));
  // A port saved while the server runs: the one its next start takes.
  if (const int pending = PendingPort(s.ctx, role); pending != 0)
    s.Fact(key + ".pending-port", std::to_string(pending));
  s.Fact(key + ".version", server.Version);
}

void PrintPorts(Session& s) {
  const UserConfigurationRecord& user = s.ctx.UserConfiguration;
  for (const ServerEntry& server : s.ctx.servers)
    s.Fact(server.key + ".port", std::to_string(SavedPort(s.ctx, server.role)));
  s.Fact("auto-change", OnOff(user.AutoChangePort));
  s.Fact("network", OnOff(user.ServeNetwork));
}

// Whom Apache serves (as it runs, or as its next start will) and where colleagues find the product.
void PrintNetwork(Session& s) {
  Context& ctx = s.ctx;
  s.Fact("apache.network", OnOff(ctx.ApacheConfig.ServeNetwork));
  s.Fact("product.address", ProductAddress(ctx));
  const std::string colleagues = ColleagueAddress(ctx);
  if (colleagues.empty()) return;
  s.Fact("product.network-address", colleagues);
  s.Fact("apache.authority", ctx.ApacheConfig.CaCertificateFile);
}

// Stores a choice of ports or network as the port dialog does and prints its refusal, the ports it saved
// though they are held and its notes. Returns whether the settings were saved.
bool ApplyPortChoice(Session& s, const PortChoice& choice) {
  const PortsApplied applied = ApplyPorts(s.ctx, choice);
  if (!applied.refusal.empty()) s.term.out.Line(applied.refusal);
  for (const std::string& line : applied.held) s.term.out.Line(line);
  for (const std::string& note : applied.notes) s.term.out.Line(note);
  return applied.saved;
}

void CheckSwitchWord(const Invocation& inv) {
  if (!inv.words.empty()) ParseSwitch(inv.command, inv.words[0]);
}

// The port options given, one per server ("--" and its key), each with the port it names.
std::vector<std::pair<const ServerEntry*, int>> GivenPorts(const Session& s) {
  std::vector<std::pair<const ServerEntry*, int>> ports;
  for (const ServerEntry& server : s.ctx.servers) {
    const std::string option = "--" + server.key;
    if (const std::optional<std::string> value = s.inv.Option(option))
      ports.emplace_back(&server, ParsePort(option, *value));
  }
  return ports;
}

// The port options given, as the core takes them: each value written as the port it is ("08080" is 8080).
std::vector<ChosenPort> PortOptions(const Session& s) {
  std::vector<ChosenPort> ports;
  for (const auto& [server, port] : GivenPorts(s))
    ports.push_back({server->role, {"--" + server->key, std::to_string(port)}});
  return ports;
}

// preset-ports: at least one port, and not one port for both servers (the one started second would find
// it taken).
void CheckPresetPorts(const Invocation& inv) {
  const std::optional<std::string> apache = inv.Option("--apache");
  const std::optional<std::string> mysql = inv.Option("--mysql");
  if (!apache && !mysql) throw UsageError("preset-ports needs --apache N, --mysql N or both");
  if (apache && mysql && ParsePort("--apache", *apache) == ParsePort("--mysql", *mysql)) {
    throw UsageError("--apache and --mysql give the same port " +
                     std::to_string(ParsePort("--apache", *apache)) +
                     ": each server needs a port of its own");
  }
}

// Checks what the word limit of the auth entry cannot: "auth set" and "auth on now" both keep
// within two words, yet the first lacks its account and the second has one word too many. A third
// word after set is not looked at here; that is left to maxWords.
void CheckAuthWords(const Invocation& inv) {
  if (inv.words.empty()) return;
  const std::string& verb = inv.words[0];
  if (verb == "set") {
    // The run function of auth reads words[1] for set without testing the size again, so it relies
    // on this check having passed.
    if (inv.words.size() < 2) throw UsageError("auth set needs an ACCOUNT");
    return;
  }
  // From here on the verb is on or off, which is why the next check can refuse a second word
  // outright.
  if (verb != "on" && verb != "off") throw UsageError("unknown argument for auth: \"" + verb + "\"");
  if (inv.words.size() > 1) throw UsageError("unexpected argument for auth: \"" + inv.words[1] + "\"");
}

// "apache", "mysql" or "php": the template of that server.
void CheckConfigWords(const Invocation& inv) {
  if (inv.words.empty()) return;
  const std::string& word = inv.words[0];
  if (word != "apache" && word != "mysql" && word != "php") {
    throw UsageError("unknown server for config: \"" + word + "\" (apache, mysql or php)");
  }
}

const Command kCommands[] = {
    {.name = "status",
     .synopsis = "status",
     .summary = "show both services, their ports, the product and the versions",
     .details = "Prints one \"key: value\" line per fact: the state of the Apache and MySQL services, their\n"
                "ports, the versions of the panel, PHP, Apache and MySQL, the PHP extensions loaded and the\n"
                "installed product.\n",
     // The states are the ones start-up has just asked for.
     .access = Access::ReadOnly,
     .run =
         [](Session& s) {
           const Context& ctx = s.ctx;
           s.Fact("panel.version", GetVersionText());
           for (const ServerEntry& server : ctx.servers) PrintServer(s, server.key, server.role);
           PrintNetwork(s);
           s.Fact("php.version", ctx.PhpConfig.Version);
           const PhpExtensionList extensions = GetPhpExtensions(s.ctx);
           std::string names;
           for (const std::string& name : extensions.names) names += (names.empty() ? "" : ", ") + name;
           s.Fact("php.extensions", extensions.error.empty() ? names : "unknown: " + extensions.error);
           s.Fact("product.id", ctx.ProductConfig.Id);
           if (ctx.ProductConfig.Id != kAllProducts) {
             PrintProduct(s, "product", ctx.ProductConfig);
             return kExitOk;
           }
           s.Fact("product.title", ctx.ProductConfig.Title);
           for (const std::string& id : kBundleListOrder)
             PrintProduct(s, "product." + id, BundleRecord(ctx, id));
           return kExitOk;
         }},
    {.name = "start",
     .synopsis = "start",
     .summary = "start Apache and then MySQL",
     .details = "Regenerates the server configuration and starts both services, as the start button does.\n"
                "After a start, a weak database password is offered to be replaced (--yes accepts the\n"
                "proposal). Nothing is done when both services already run.\n",
     .run = [](Session& s) { return ExitCode(StartUnlessRunning(s.ctx) == RunState::Running); }},
    {.name = "stop",
     .synopsis = "stop",
     .summary = "stop Apache and then MySQL",
     .details = "Stops both services, as the stop button does.\n",
     // Stopped with one service still running is no success.
     .run =
         [](Session& s) {
           // The order matters: StopClicked acts first, and AnyServiceRunning is asked only when
           // that reported Stopped, so it sees the state after the stop.
           return ExitCode(StopClicked(s.ctx) == RunState::Stopped && !AnyServiceRunning(s.ctx));
         }},
    {.name = "uninstall",
     .synopsis = "uninstall",
     .summary = "stop and remove both services",
     .details = "Stops and removes both services, as the menu command does. Succeeds when neither service\n"
                "is registered any more.\n",
     .run = [](Session& s) { return ExitCode(UninstallClicked(s.ctx)); }},
    {.name = "ports",
     .synopsis = "ports [--apache N] [--mysql N] [--auto on|off]",
     .summary = "show or set the ports",
     .details =
         "Without options, prints the saved ports and whether busy ports are changed automatically.\n"
         "With options, stores the given values in the settings, as the port dialog does: a port this\n"
         "user's servers cannot listen on is refused with the reason. The server configuration\n"
         "follows at the next start.\n",
     .access = Access::ReadOnlyWithoutArguments,
     .options = {{{"--apache", [](const std::string& o, const std::string& v) { ParsePort(o, v); }},
                  {"--mysql", [](const std::string& o, const std::string& v) { ParsePort(o, v); }},
                  {"--auto", [](const std::string& o, const std::string& v) { ParseSwitch(o, v); }}}},
     .run =
         [](Session& s) {
           PortChoice choice{PortOptions(s), std::nullopt, std::nullopt};
           if (const std::optional<std::string> value = s.inv.Option("--auto")) {
             choice.autoChangePort = ParseSwitch("--auto", *value);
           }
           if (!choice.ports.empty() || choice.autoChangePort) {
             if (!ApplyPortChoice(s, choice)) return kExitFailed;
           }
           PrintPorts(s);
           return kExitOk;
         }},
    {.name = "preset-ports",
     .synopsis = "preset-ports [--apache N] [--mysql N]",
     .summary = "write ports into the settings without opening the runtime",
     .details = "Writes the given ports into the settings file and nothing else: the runtime is not opened,\n"
                "no service is asked and no server file is made, so a runtime laid out anew gets its ports\n"
                "before its first start-up (scripts/layout-runtime.sh --apache-port N does this). Every\n"
                "other setting stays as the file holds it. For a runtime in use, ports checks and stores\n"
                "them as the port dialog does.\n",
     .access = Access::SettingsFileOnly,
     .options = {{{"--apache", [](const std::string& o, const std::string& v) { ParsePort(o, v); }},
                  {"--mysql", [](const std::string& o, const std::string& v) { ParsePort(o, v); }}}},
     .checkWords = CheckPresetPorts,
     .run =
         [](Session& s) {
           const std::vector<std::pair<const ServerEntry*, int>> given = GivenPorts(s);
           std::vector<std::pair<ServerRole, int>> ports;
           for (const auto& [server, port] : given) ports.emplace_back(server->role, port);
           WriteSavedPorts(s.ctx, ports);
           for (const auto& [server, port] : given) s.Fact(server->key + ".port", std::to_string(port));
           return kExitOk;
         }},
    {.name = "network",
     .synopsis = "network [on | off]",
     .summary = "show or set whether other computers are served",
     .details = "Without words, prints whether other computers are to be served, whether Apache serves them\n"
                "now and the addresses. on serves every IPv4 address of this machine over HTTPS, behind the\n"
                "access account (refused while the protection is off); off serves this machine only. It\n"
                "applies at the next start, as a port does. The MySQL port never leaves this machine.\n",
     .access = Access::ReadOnlyWithoutArguments,
     .maxWords = 1,
     .checkWords = CheckSwitchWord,
     .run =
         [](Session& s) {
           if (!s.inv.words.empty()) {
             PortChoice choice{{}, std::nullopt, ParseSwitch("network", s.inv.words[0])};
             if (!ApplyPortChoice(s, choice)) return kExitFailed;
           }
           s.Fact("network", OnOff(s.ctx.UserConfiguration.ServeNetwork));
           PrintNetwork(s);
           return kExitOk;
         }},
    {.name = "auth",
     .synopsis = "auth [on | off | set ACCOUNT]",
     .summary = "show or change the access protection of the sites",
     .details = "Without words, prints whether the protection is on, the account and the masked password.\n"
                "  on, off       turns the protection on or off; the files are rewritten at once\n"
                "  set ACCOUNT   sets the account and its password; the password is read from standard\n"
                "                input (its first line), or asked without echo on a terminal\n",
     .access = Access::ReadOnlyWithoutArguments,
     .maxWords = 2,
     .checkWords = CheckAuthWords,
     .run =
         [](Session& s) {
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
             return ExitCode(SetApacheAuthEnabled(s.ctx, words[0] == "on"));
           }
           // No input at all is an empty password, which the account dialog refuses with its message.
           const std::string prompt = AuthPasswordPrompt(s.ctx, words[1]) + " ";
           const std::string password = ReadSecret(s.term.out, s.term.in, prompt).value_or("");
           return ExitCode(ChangeApacheAuthAccount(s.ctx, words[1], password));
         }},
    {.name = "db-password",
     .synopsis = "db-password [--check]",
     .summary = "change the database root password",
     .details =
         "Changes the password of the database's root account and the product's configuration. The new\n"
         "password is read from standard input (its first line), or asked without echo on a terminal.\n"
         "MySQL must be running.\n"
         "  --check   only when the current password is weak: proposes a new one (--yes accepts it)\n",
     .options = {{{"--check"}}},
     .run =
         [](Session& s) {
           Context& ctx = s.ctx;
           // Returns before ReadSecret, so --check does not take a line of standard input as the
           // new password.
           if (s.inv.Has("--check")) return ExitCode(CheckMySqlPasswordOnRequest(ctx));
           // A script that forgot to pipe the password changes nothing.
           return ExitCode(ApplyTypedMySqlPassword(
               ctx, ReadSecret(s.term.out, s.term.in, NewMySqlPasswordPrompt(ctx) + " ")));
         }},
    {.name = "backup",
     .synopsis = "backup",
     .summary = "back up the product",
     .details = "Runs the product's backup script; both services must be running.\n",
     .run = [](Session& s) { return ExitCode(BackupMenu(s.ctx)); }},
    {.name = "scripts",
     .synopsis = "scripts",
     .summary = "generate the product's scripts",
     .details = "Runs the product's script generator.\n",
     .run = [](Session& s) { return ExitCode(MakeProductScripts(s.ctx)); }},
    {.name = "logs",
     .synopsis = "logs",
     .summary = "print the log folders",
     .details = "Prints one line per log folder: its name and its path.\n",
     .access = Access::ReadOnly,
     .run =
         [](Session& s) {
           for (const LogItem item : kLogItems) {
             const MenuText menu = LogMenuText(s.ctx, item);
             // The caption serves as the key of the line. Folders whose menu entry is hidden are
             // skipped, and the command succeeds even if none is left to print.
             if (menu.visible) s.Fact(menu.caption, LogFolder(s.ctx, item));
           }
           return kExitOk;
         }},
    {.name = "config",
     .synopsis = "config [apache | mysql | php]",
     .summary = "show or edit the servers' configuration templates",
     .details = "Without words, prints each server's configuration template. With a server, opens its\n"
                "template with the desktop's editor for text. A change applies at the next start, which\n"
                "makes the servers' configuration files from the templates (runnerctl start restarts).\n",
     .access = Access::ReadOnly,
     .maxWords = 1,
     .checkWords = CheckConfigWords,
     .run =
         [](Session& s) {
           const std::vector<ConfigTemplate> templates = ConfigTemplates(s.ctx);
           if (s.inv.words.empty()) {
             for (const ConfigTemplate& t : templates) s.Fact(ToLowerAscii(t.server), t.path);
             s.term.out.Line(ConfigAppliesAtNextStart(s.ctx));
             return kExitOk;
           }
           const std::string& word = s.inv.words[0];
           const auto it = std::find_if(templates.begin(), templates.end(), [&](const ConfigTemplate& t) {
             return ToLowerAscii(t.server) == word;
           });
           return ExitCode(EditConfigTemplate(s.ctx, *it));
         }},
    {.name = "version",
     .synopsis = "version",
     .summary = "print the panel's version",
     .details = "Prints the panel's version.\n",
     .access = Access::ReadOnly,
     .run =
         [](Session& s) {
           // Line rather than Fact, so the bare version comes out without a key. The break that
           // Line puts in front is dropped while the stream is still at its start.
           s.term.out.Line(GetVersionText());
           return kExitOk;
         }},
};

}  // namespace

std::span<const Command> Commands() { return kCommands; }

bool LooksOnly(const Command& command, const Invocation& inv) {
  switch (command.access) {
    case Access::ReadOnly:
      return true;
    case Access::ReadOnlyWithoutArguments:
      return inv.words.empty() && inv.options.empty();
    case Access::Changes:
    case Access::SettingsFileOnly:
      break;
  }
  return false;
}

// An unknown or empty command name, as with --help alone, finds no entry and needs no rights. The
// null test has to stay first, because LooksOnly receives the dereferenced pointer. For example,
// "auth" gives false, "auth on" true, and "auth on" with help false again.
bool NeedsRights(const Invocation& inv) {
  const Command* command = FindCommand(inv.command);
  return command != nullptr && !inv.help && !LooksOnly(*command, inv);
}

// The name must match exactly, including case. The result points into kCommands, so the caller
// does not own it and it stays valid.
const Command* FindCommand(std::string_view name) {
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const Command& c) { return c.name == name; });
  return found == std::end(kCommands) ? nullptr : found;
}

}  // namespace runner::cli
