#pragma once
// Which ports the servers of this runtime may be given: the one rule behind the port dialog, runnerctl
// and the automatic port change.
#include <optional>
#include <string>
#include <vector>

#include "core/base/context.h"

namespace runner {

inline constexpr int kLowestPort = 1;
inline constexpr int kHighestPort = 65535;

// A port written in decimal digits, 1 to 65535; nullopt for anything else (empty, signs, blanks).
std::optional<int> ParsePortText(const std::string& text);

// The nearest port to a number (the up-down buttons of a port field step within the range).
int ClampPort(long long number);

// The lowest port the servers started by this user can listen on: 1 where the platform lets them bind
// any port, else the first port an ordinary user may bind (1024 on Linux).
int LowestUsablePort(Context& ctx);

// Empty when text is a port this user's servers can use; otherwise the message, in the user's
// language, that names the field and the value and says why the port cannot be used.
std::string PortRefusal(Context& ctx, const std::string& field, const std::string& text);

// A port the user typed or gave, with the name the user knows its field or option by.
struct PortEntry {
  std::string field;
  std::string text;
};

// What the port dialog confirms and runnerctl's ports sets; an absent value stays as it is.
struct PortChoice {
  std::optional<PortEntry> apache;
  std::optional<PortEntry> mysql;
  std::optional<bool> autoChangePort;
};

struct PortsApplied {
  std::string refusal;  // a port refused (PortRefusal's message): nothing was stored
  bool saved = false;   // the settings file was written
  // For each running server given another port: that it keeps its port until the next start.
  std::vector<std::string> notes;
};

// Both ports are checked before anything is stored, so a refused one loses and stores nothing. Then
// the saved ports take the values, and the settings are saved. No server file is rewritten: they
// follow at the next start. A server that runs keeps the port it listens on as its port in use
// (ApacheConfig, MysqlConfig), which the status, the visit and the database client go to, until then.
PortsApplied ApplyPorts(Context& ctx, const PortChoice& choice);

// The port in use of each server that does not run becomes its saved port, the one its next start
// takes; a running server keeps the one it listens on.
void AdoptSavedPorts(Context& ctx);

}  // namespace runner
