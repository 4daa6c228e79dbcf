#pragma once
// The command line of runnerctl: one subcommand, its words and options, and the answer flags. Read
// completely before anything runs, so a mistake on it changes nothing.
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
  std::string command;                 // empty with --help alone
  std::vector<std::string> words;      // the subcommand's own words ("on", "set", ACCOUNT)
  std::optional<int> apachePort;       // ports --apache
  std::optional<int> mysqlPort;        // ports --mysql
  std::optional<bool> autoChangePort;  // ports --auto
  bool check = false;                  // db-password --check
  Answer answer = Answer::Ask;         // --yes / --no
  bool help = false;
};

// Throws UsageError.
Invocation ParseCommandLine(const std::vector<std::string>& args);

// A port given on the command line: a whole number from 1 to 65535. Throws UsageError naming the
// option and the value.
int ParsePort(const std::string& option, const std::string& value);

// The overall help, or a subcommand's.
std::string HelpText(const std::string& command);

}  // namespace runner::cli
