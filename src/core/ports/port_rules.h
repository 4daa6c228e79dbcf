#pragma once
// Which ports the servers of this runtime may be given: the one rule behind the port dialog, runnerctl
// and the automatic port change.
#include <optional>
#include <string>

#include "core/context.h"

namespace runner {

inline constexpr int kLowestPort = 1;
inline constexpr int kHighestPort = 65535;

// A port written in decimal digits, 1 to 65535; nullopt for anything else (empty, signs, blanks).
std::optional<int> ParsePortText(const std::string& text);

// The lowest port the servers started by this user can listen on: 1 where the platform lets them bind
// any port, else the first port an ordinary user may bind (1024 on Linux).
int LowestUsablePort(Context& ctx);

// Empty when text is a port this user's servers can use; otherwise the message, in the user's
// language, that names the field and the value and says why the port cannot be used.
std::string PortRefusal(Context& ctx, const std::string& field, const std::string& text);

}  // namespace runner
