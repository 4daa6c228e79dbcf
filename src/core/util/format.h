#pragma once
// The positional format of the whole program: "%s" takes the next argument as text, "%d" the next as
// a whole number in decimal, "%%" is a percent sign. Extra arguments are ignored; a missing argument,
// "%d" given a text, "%s" given a number or any other placeholder raise the format error.
#include <string>
#include <variant>
#include <vector>

namespace runner {

using FormatArg = std::variant<std::string, long long>;
using FormatArgs = std::vector<FormatArg>;

// Throws RunnerError("Format '<format>' invalid or incompatible with argument").
std::string Format(const std::string& format, const FormatArgs& args);

}  // namespace runner
