#pragma once
// Which ports the servers of this runtime may be given: the one rule behind the port dialog, runnerctl
// and the automatic port change.
#include <optional>
#include <string>
#include <vector>

#include "core/base/context.h"
#include "core/config/servers.h"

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

// A port given for one server.
struct ChosenPort {
  ServerRole server = ServerRole::Apache;
  PortEntry entry;
};

// What the port dialog confirms and runnerctl's ports sets; an absent value stays as it is.
struct PortChoice {
  std::vector<ChosenPort> ports;  // checked in this order
  std::optional<bool> autoChangePort;
  // Serve other computers (only with the access protection on); absent where a caller names only ports.
  std::optional<bool> serveNetwork = std::nullopt;
};

// What a choice meets before anything is stored.
struct PortCheck {
  // A port refused: not a port, not one this user's servers may use (PortRefusal), or the same port
  // for two servers. Nothing may be stored.
  std::string refusal;
  // For each port given that another program holds now (our other server included), the line that
  // names the holder, as a failed start does. Such a port may still be saved: it is used at a start
  // once it is free, or moved by the automatic change.
  std::vector<std::string> held;
  // The question that asks whether to save them all the same (empty when nothing is held).
  std::string heldQuestion;
};
PortCheck CheckPorts(Context& ctx, const PortChoice& choice);

struct PortsApplied {
  std::string refusal;            // CheckPorts' or NetworkRefusal's refusal: nothing was stored
  bool saved = false;             // the settings file was written
  std::vector<std::string> held;  // CheckPorts' lines for the ports held now, saved all the same
  // For each running server given another port: that it keeps its port until the next start.
  std::vector<std::string> notes;
};

// The choice is checked (CheckPorts, and NetworkRefusal for serving other computers) before anything
// is stored, so a refused one stores nothing. Then
// the saved ports take the values, and the settings are saved. No server file is rewritten: they
// follow at the next start. A server that runs keeps the port it listens on as its port in use
// (ApacheConfig, MysqlConfig), which the status, the visit and the database client go to, until then.
PortsApplied ApplyPorts(Context& ctx, const PortChoice& choice);

// When the port in use of each server is settled.
enum class PortsFor {
  Look,   // as things are: a running server's is the port it was started on, a stopped one's its saved port
  Start,  // a start: every server takes its saved port, the one the start applies
};

// The one place the port in use (ApacheConfig.Port, MysqlConfig.Port: what the status, the visit and
// the server files go by) is set from what is saved or running; only the automatic change at a start
// moves it otherwise. A running server's port is read from the server file it was started with, which
// holds the port it listens on; where that file tells nothing (missing, edited by hand) the port this
// run knew it on, or else its saved port, stands in.
void SettlePortsInUse(Context& ctx, PortsFor when);

// The port saved for a running server that it does not listen on: the one its next start takes; 0
// when there is none (the server does not run, or runs on its saved port).
int PendingPort(const Context& ctx, ServerRole role);
// The sentence that says so (which port the server uses, and that the saved one applies at the next
// start); empty when there is no pending port.
std::string PendingPortNote(const Context& ctx, ServerRole role);

}  // namespace runner
