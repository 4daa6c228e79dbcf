/*
 * Offers the version as text, built anew on each call.
 */
#pragma once
#include <string>

namespace runner {

std::string GetVersionText();  // "1.3.5"

}  // namespace runner
