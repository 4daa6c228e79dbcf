#include "cli/options.h"

#include <string_view>

#include "cli/subcommand.h"
#include "core/ports/port_rules.h"

namespace runner::cli {

namespace {

constexpr std::string_view kGeneralHelp =
    "Options:\n"
    "  --yes        answer Yes to every question (and accept what an input box proposes)\n"
    "  --no         answer No to every question (and cancel every input box)\n"
    "  -h, --help   show this help, or a command's after its name\n"
    "\n"
    "Every command opens the runtime beside this program as the control panel does (its start-up\n"
    "lines come first) and closes it afterwards, saving the settings; preset-ports alone writes\n"
    "the settings file without opening it. status, logs, version, and ports, auth or network\n"
    "without arguments only look: they write nothing. Questions are asked on the terminal;\n"
    "without one, and without --yes or --no, the safe answer is taken (No, cancel).\n"
    "Passwords are never taken from the command line.\n"
    "\n"
    "Exit codes: 0 done, 1 failed (the output says why), 2 usage error, 3 start-up refused\n"
    "(install path or prerequisite) or, on Windows, administrator rights needed and missing.\n";

const OptionSpec* FindOption(const Command& command, std::string_view name) {
  for (const OptionSpec& option : command.options) {
    // The options array has a fixed size, so unused slots have empty names. Without the first test
    // an argument such as "=x", whose name part is empty, would match one of them.
    if (!option.name.empty() && option.name == name) return &option;
  }
  return nullptr;
}

// An option of the subcommand: "--name value" or "--name=value" (a flag takes no value). Returns
// whether arg was one of them.
bool TakeOption(Invocation& inv, const std::string& arg, const std::vector<std::string>& args,
                std::size_t& i) {
  // Without "=", eq is npos and substr yields the whole argument. "--apache=8080" splits into
  // "--apache" and "8080".
  const std::size_t eq = arg.find('=');
  const std::string name = arg.substr(0, eq);
  // The command must already be set and known, or this would dereference null; ParseCommandLine
  // sees to both before calling.
  const OptionSpec* option = FindOption(*FindCommand(inv.command), name);
  if (option == nullptr) return false;
  if (option->check == nullptr) {
    // A flag written with a value is not taken, so the caller goes on to report it as an unknown
    // option.
    if (eq != std::string::npos) return false;
    inv.options[name] = "";
    return true;
  }
  std::string value;
  if (eq != std::string::npos) {
    value = arg.substr(eq + 1);
  } else if (i + 1 < args.size()) {
    // Moves the caller's index too, so its loop does not read the value again. The next argument
    // is taken whatever it looks like, even "--yes"; the check decides whether it will do.
    value = args[++i];
  } else {
    throw UsageError("option " + name + " needs a value");
  }
  // Checked before it is stored, so a refused value never reaches options. A repeated option keeps
  // its last value.
  option->check(name, value);
  inv.options[name] = value;
  return true;
}

void CheckWords(const Invocation& inv, const Command& command) {
  if (inv.words.size() > command.maxWords) {
    // The first word too many: with maxWords 1 and two words, this names words[1].
    throw UsageError("unexpected argument for " + inv.command + ": \"" + inv.words[command.maxWords] + "\"");
  }
  if (command.checkWords != nullptr) command.checkWords(inv);
}

}  // namespace

std::optional<std::string> Invocation::Option(const std::string& name) const {
  // A flag that was given yields an empty string, one that was not yields nullopt, so callers test
  // for presence.
  const auto found = options.find(name);
  if (found == options.end()) return std::nullopt;
  return found->second;
}

int ParsePort(const std::string& option, const std::string& value) {
  const std::optional<int> port = ParsePortText(value);
  if (!port) {
    throw UsageError("invalid port for " + option + ": \"" + value + "\" (a whole number from " +
                     std::to_string(kLowestPort) + " to " + std::to_string(kHighestPort) + ")");
  }
  return *port;
}

bool ParseSwitch(const std::string& option, const std::string& value) {
  if (value == "on") return true;
  if (value == "off") return false;
  throw UsageError("invalid value for " + option + ": \"" + value + "\" (on or off is expected)");
}

Invocation ParseCommandLine(const std::vector<std::string>& args) {
  Invocation inv;
  bool answered = false;
  bool optionsEnded = false;  // after "--" every argument is a word, even one that starts with "-"
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Tested first so that in "logs -- --yes" the last argument is a word and not an answer. A
    // second "--" becomes a word in the same way.
    if (optionsEnded && !inv.command.empty()) {
      inv.words.push_back(arg);
    } else if (arg == "--" && !optionsEnded) {
      optionsEnded = true;
    } else if (arg == "--yes" || arg == "--no") {
      const Answer answer = arg == "--yes" ? Answer::Yes : Answer::No;
      // Repeating the same answer is harmless; only a contradiction is refused.
      if (answered && answer != inv.answer) throw UsageError("--yes and --no exclude each other");
      inv.answer = answer;
      answered = true;
    } else if (arg == "-h" || arg == "--help") {
      inv.help = true;
    } else if (inv.command.empty() && (optionsEnded || !arg.starts_with("-"))) {
      // Refusing an unknown name here lets the later lookups dereference FindCommand's result.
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
  // Comes before the remaining checks, so help needs neither a command nor a valid number of
  // words.
  if (inv.help) return inv;
  if (inv.command.empty()) throw UsageError("no command given");
  CheckWords(inv, *FindCommand(inv.command));
  return inv;
}

std::string HelpText(const std::string& command) {
  const std::string usage = "Usage: runnerctl [--yes|--no] ";
  if (const Command* found = FindCommand(command)) {
    return usage + std::string(found->synopsis) + "\n\n" + std::string(found->details) + "\n" +
           std::string(kGeneralHelp);
  }
  std::string text =
      usage + "COMMAND [ARGUMENTS]\n\nThe control panel's operations from a terminal.\n\nCommands:\n";
  for (const Command& each : Commands()) {
    std::string line = "  " + std::string(each.synopsis);
    // Summaries start at column 24: a line of 10 characters gets 14 spaces, while one of 24 or
    // more puts its summary on the next line, indented alike.
    line += line.size() < 24 ? std::string(24 - line.size(), ' ') : "\n" + std::string(24, ' ');
    text += line + std::string(each.summary) + "\n";
  }
  return text + "\n" + std::string(kGeneralHelp);
}

}  // namespace runner::cli
