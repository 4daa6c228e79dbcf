#pragma once
// One runnerctl subcommand: its name, its help, the options and words it takes, and what it runs,
// all in one entry of the table in cli/subcommands.cpp.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "cli/terminal.h"
#include "core/base/context.h"

namespace runner::cli {

// The exit codes: they follow from the core's error contract (core/util/error.h). An operation that
// returned false or threw is a failure.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRefused = 3;

inline int ExitCode(bool done) { return done ? kExitOk : kExitFailed; }

struct Terminal {
  TerminalStream& out;
  TerminalInput& in;
  TerminalPrompter& prompter;
};

// What a subcommand works with: the runtime as its access opened it.
struct Session {
  Context& ctx;
  const Invocation& inv;
  Terminal& term;

  void Fact(const std::string& key, const std::string& value) { term.out.Line(key + ": " + value); }
};

struct OptionSpec {
  std::string_view name;  // "--apache"; empty: no option
  // Checks a value while the command line is read (throws UsageError); null for a flag.
  void (*check)(const std::string& option, const std::string& value) = nullptr;
};

// What a subcommand does to the runtime, which decides how it is opened: a command that only looks
// opens it read-only and writes nothing, not even the settings at the close.
enum class Access {
  Changes,
  ReadOnly,
  ReadOnlyWithoutArguments,  // looks when given no words and no options ("ports", "auth")
  // Writes the settings file alone: the runtime is not opened (no start-up lines, no close), only
  // where it lies is known (OsEnvironment).
  SettingsFileOnly,
};

struct Command {
  std::string_view name;
  std::string_view synopsis;  // after "runnerctl [--yes|--no] "
  std::string_view summary;   // one line for the overall help
  std::string_view details;   // the rest of the subcommand's help
  Access access = Access::Changes;
  std::array<OptionSpec, 3> options{};
  std::size_t maxWords = 0;  // how many words of its own it takes
  // Checks the words beyond their number (throws UsageError); may be null.
  void (*checkWords)(const Invocation& inv) = nullptr;
  // Runs after start-up (SettingsFileOnly: instead of it); returns the exit code. An exception is
  // shown and counts as failed.
  int (*run)(Session& s) = nullptr;
};

// Whether the invocation of the command only looks.
bool LooksOnly(const Command& command, const Invocation& inv);

// Whether the invocation needs administrator rights (on Windows: a process run as administrator):
// what only looks does not; what changes the services, the settings or the runtime's files does.
bool NeedsRights(const Invocation& inv);

// Every subcommand, in the order of the help.
std::span<const Command> Commands();
const Command* FindCommand(std::string_view name);

}  // namespace runner::cli
