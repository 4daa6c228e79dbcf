#pragma once
// The one exception type of the core, and the contract every operation keeps:
//
// - An operation throws RunnerError when it could not do its work for a reason outside the user's
//   choice: a file that cannot be read or written, a command that cannot be started, an invalid value.
//   The message names what failed (the file, the command line with the system error, the value). The
//   front end catches it at the handler: the panel shows it in a message box, runnerctl prints it and
//   exits with 1. What was written before stays complete: files are replaced only once whole.
// - An operation returns false (or an empty result) for an expected outcome: the user declined, a
//   service did not start, a value was refused. It has already said why, on the message panel or in a
//   box, before it returns; runnerctl's exit code is then 1. A false is never silent to the user,
//   except where a step is skipped on purpose (an identical password, a file the product lacks), which
//   the diagnostic log records.
// - An operation that has no expected failure returns nothing, not a Boolean that is always true.
#include <stdexcept>
#include <string>

namespace runner {

class RunnerError : public std::runtime_error {
 public:
  explicit RunnerError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace runner
