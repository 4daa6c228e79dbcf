#pragma once
// The one exception type of the core. It carries a message that names what failed: the file, the
// command line with the system error, or the invalid value. Expected outcomes are never exceptions.
#include <stdexcept>
#include <string>

namespace runner {

class RunnerError : public std::runtime_error {
 public:
  explicit RunnerError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace runner
