#pragma once
// The texts the windows carry as designed, before start-up applies the user's language: captions,
// titles and the account field's first value, each under the object name of what shows it.
#include <string_view>

namespace runner {

// The designed text of the object named objectName; empty for one that has none (a separator).
std::string_view DesignText(std::string_view objectName);

}  // namespace runner
