#include "cli/options.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace runner::cli {

namespace {

struct CommandSpec {
  std::string_view name;
  std::string_view synopsis;  // after "runnerctl [--yes|--no] "
  std::string_view summary;   // one line for the overall help
  std::string_view details;   // the rest of the subcommand's help
  std::size_t maxWords;       // how many words of its own it takes
};

constexpr std::array<CommandSpec, 11> kCommands{{
    {"status", "status", "show both services, their ports, the product and the versions",
     "Prints one \"key: value\" line per fact: the state of the Apache and MySQL services, their\n"
     "ports, the versions of the panel, PHP, Apache and MySQL, and the installed product.\n",
     0},
    {"start", "start", "start Apache and then MySQL",
     "Regenerates the server configuration and starts both services, as the start button does.\n"
     "After a start, a weak database password is offered to be replaced (--yes accepts the\n"
     "proposal). Nothing is done when both services already run.\n",
     0},
    {"stop", "stop", "stop Apache and then MySQL", "Stops both services, as the stop button does.\n", 0},
    {"uninstall", "uninstall", "stop and remove both services",
     "Stops and removes both services, as the menu command does. Succeeds when neither service\n"
     "is registered any more.\n",
     0},
    {"ports", "ports [--apache N] [--mysql N] [--auto on|off]", "show or set the ports",
     "Without options, prints the saved ports and whether busy ports are changed automatically.\n"
     "With options, stores the given values (ports from 1 to 65535; without the right to use ports\n"
     "below 1024, from 1024) in the settings, as the port dialog does; the server configuration\n"
     "follows at the next start.\n",
     0},
    {"auth", "auth [on | off | set ACCOUNT]", "show or change the access protection of the sites",
     "Without words, prints whether the protection is on, the account and the masked password.\n"
     "  on, off       turns the protection on or off; the files are rewritten at once\n"
     "  set ACCOUNT   sets the account and its password; the password is read from standard\n"
     "                input (its first line), or asked without echo on a terminal\n",
     2},
    {"db-password", "db-password [--check]", "change the database root password",
     "Changes the password of the database's root account and the product's configuration. The new\n"
     "password is read from standard input (its first line), or asked without echo on a terminal.\n"
     "MySQL must be running.\n"
     "  --check   only when the current password is weak: proposes a new one (--yes accepts it)\n",
     0},
    {"backup", "backup", "back up the product",
     "Runs the product's backup script; both services must be running.\n", 0},
    {"scripts", "scripts", "generate the product's scripts", "Runs the product's script generator.\n", 0},
    {"logs", "logs", "print the log folders", "Prints one line per log folder: its name and its path.\n", 0},
    {"version", "version", "print the panel's version", "Prints the panel's version.\n", 0},
}};

constexpr std::string_view kGeneralHelp =
    "Options:\n"
    "  --yes        answer Yes to every question (and accept what an input box proposes)\n"
    "  --no         answer No to every question (and cancel every input box)\n"
    "  -h, --help   show this help, or a command's after its name\n"
    "\n"
    "Every command opens the runtime beside this program as the control panel does (its start-up\n"
    "lines come first) and closes it afterwards, saving the settings. Questions are asked on the\n"
    "terminal; without one, and without --yes or --no, the safe answer is taken (No, cancel).\n"
    "Passwords are never taken from the command line.\n"
    "\n"
    "Exit codes: 0 done, 1 failed (the output says why), 2 usage error, 3 start-up refused\n"
    "(install path or prerequisite).\n";

const CommandSpec* FindCommand(std::string_view name) {
  for (const CommandSpec& spec : kCommands) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

bool ParseSwitch(const std::string& option, const std::string& value) {
  if (value == "on") return true;
  if (value == "off") return false;
  throw UsageError("invalid value for " + option + ": \"" + value + "\" (on or off is expected)");
}

// Options of one subcommand: "--name value" or "--name=value". Returns whether arg was one of them.
bool TakeOption(Invocation& inv, const std::string& arg, const std::vector<std::string>& args,
                std::size_t& i) {
  const std::size_t eq = arg.find('=');
  const std::string name = arg.substr(0, eq);
  const bool takesValue =
      inv.command == "ports" && (name == "--apache" || name == "--mysql" || name == "--auto");
  if (!takesValue) {
    if (inv.command == "db-password" && arg == "--check") {
      inv.check = true;
      return true;
    }
    return false;
  }
  std::string value;
  if (eq != std::string::npos) {
    value = arg.substr(eq + 1);
  } else if (i + 1 < args.size()) {
    value = args[++i];
  } else {
    throw UsageError("option " + name + " needs a value");
  }
  if (name == "--apache") inv.apachePort = ParsePort(name, value);
  if (name == "--mysql") inv.mysqlPort = ParsePort(name, value);
  if (name == "--auto") inv.autoChangePort = ParseSwitch(name, value);
  return true;
}

void CheckWords(const Invocation& inv, const CommandSpec& spec) {
  if (inv.words.size() > spec.maxWords) {
    throw UsageError("unexpected argument for " + inv.command + ": \"" + inv.words[spec.maxWords] + "\"");
  }
  if (inv.command != "auth" || inv.words.empty()) return;
  const std::string& verb = inv.words[0];
  if (verb == "set") {
    if (inv.words.size() < 2) throw UsageError("auth set needs an ACCOUNT");
    return;
  }
  if (verb != "on" && verb != "off") throw UsageError("unknown argument for auth: \"" + verb + "\"");
  if (inv.words.size() > 1) throw UsageError("unexpected argument for auth: \"" + inv.words[1] + "\"");
}

}  // namespace

int ParsePort(const std::string& option, const std::string& value) {
  const bool digits = !value.empty() && value.size() <= 5 &&
                      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  const int port = digits ? std::stoi(value) : 0;
  if (port < 1 || port > 65535) {
    throw UsageError("invalid port for " + option + ": \"" + value + "\" (a whole number from 1 to 65535)");
  }
  return port;
}

Invocation ParseCommandLine(const std::vector<std::string>& args) {
  Invocation inv;
  bool answered = false;
  bool optionsEnded = false;  // after "--" every argument is a word, even one that starts with "-"
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded && !inv.command.empty()) {
      inv.words.push_back(arg);
    } else if (arg == "--" && !optionsEnded) {
      optionsEnded = true;
    } else if (arg == "--yes" || arg == "--no") {
      const Answer answer = arg == "--yes" ? Answer::Yes : Answer::No;
      if (answered && answer != inv.answer) throw UsageError("--yes and --no exclude each other");
      inv.answer = answer;
      answered = true;
    } else if (arg == "-h" || arg == "--help") {
      inv.help = true;
    } else if (inv.command.empty() && (optionsEnded || !arg.starts_with("-"))) {
      if (FindCommand(arg) == nullptr) throw UsageError("unknown command: \"" + arg + "\"");
      inv.command = arg;
    } else if (!inv.command.empty() && TakeOption(inv, arg, args, i)) {
      // taken
    } else if (arg.starts_with("-") && arg != "-") {
      throw UsageError("unknown option: \"" + arg + "\"");
    } else {
      inv.words.push_back(arg);
    }
  }
  if (inv.help) return inv;
  if (inv.command.empty()) throw UsageError("no command given");
  CheckWords(inv, *FindCommand(inv.command));
  return inv;
}

std::string HelpText(const std::string& command) {
  const std::string usage = "Usage: runnerctl [--yes|--no] ";
  if (const CommandSpec* spec = FindCommand(command)) {
    return usage + std::string(spec->synopsis) + "\n\n" + std::string(spec->details) + "\n" +
           std::string(kGeneralHelp);
  }
  std::string text =
      usage + "COMMAND [ARGUMENTS]\n\nThe control panel's operations from a terminal.\n\nCommands:\n";
  for (const CommandSpec& spec : kCommands) {
    std::string line = "  " + std::string(spec.synopsis);
    line += line.size() < 24 ? std::string(24 - line.size(), ' ') : "\n" + std::string(24, ' ');
    text += line + std::string(spec.summary) + "\n";
  }
  return text + "\n" + std::string(kGeneralHelp);
}

}  // namespace runner::cli
