#pragma once
// Standard Base64 with padding: the stored password's blob in the settings file, Apache's {SHA}
// password lines, a basic-auth header.
#include <optional>
#include <string>

namespace runner {

std::string Base64Encode(const std::string& bytes);
// nullopt for text that is not the canonical Base64 of some bytes.
std::optional<std::string> Base64Decode(const std::string& text);

}  // namespace runner
