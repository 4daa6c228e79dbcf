#pragma once
// The command line of runnerctl: one subcommand, its words and options, and the answer flags. Read
// completely before anything runs, so a mistake on it changes nothing.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/terminal.h"

namespace runner::cli {

// A mistake on the command line; the message names the word that is wrong.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

struct Invocation {
  std::string command;             // empty with --help alone
  std::vector<std::string> words;  // the subcommand's own words ("on", "set", ACCOUNT)
  // The subcommand's options as given and checked: "--apache" -> "8080"; a flag -> "".
  std::map<std::string, std::string> options;
  Answer answer = Answer::Ask;  // --yes / --no
  bool help = false;

  std::optional<std::string> Option(const std::string& name) const;
  bool Has(const std::string& name) const { return options.count(name) != 0; }
};

// Throws UsageError.
Invocation ParseCommandLine(const std::vector<std::string>& args);

// A port given on the command line, as the core accepts ports. Throws UsageError naming the option
// and the value.
int ParsePort(const std::string& option, const std::string& value);

// "on" or "off". Throws UsageError naming the option and the value.
bool ParseSwitch(const std::string& option, const std::string& value);

// The overall help, or a subcommand's.
std::string HelpText(const std::string& command);

}  // namespace runner::cli
