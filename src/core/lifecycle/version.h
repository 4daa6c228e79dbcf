#pragma once
#include <string>

namespace runner {

std::string GetVersionText();  // the project's version, e.g. "1.3.5"

}  // namespace runner
