#pragma once
// Whether a port is busy, decided in one place from what the system reports, and the automatic port
// change at a start.
#include <optional>
#include <string>

#include "core/base/context.h"
#include "core/config/servers.h"

namespace runner {

enum class PortUse {
  Free,
  HeldByUs,     // one of this runtime's servers runs and listens there
  HeldByOther,  // another program listens there (on any address: a server there keeps ours out)
  NotAllowed,   // below the lowest port this user's servers may listen on
};

struct PortState {
  PortUse use = PortUse::Free;
  std::optional<ServerRole> server;  // HeldByUs: which of our servers
  PortHolder holder;                 // held: who listens, as far as the system tells (pid 0: not told)
};

// The one rule for a busy port, which the port change, the start, the failure report and the port
// dialog all go by. The backends only report: who listens on the port (on any address), and, where
// that cannot be told, whether a connect to 127.0.0.1 is taken.
PortState PortStateOf(Context& ctx, int port);

// Whether a port is held by anyone: HeldByUs or HeldByOther.
inline bool Held(const PortState& state) {
  return state.use == PortUse::HeldByUs || state.use == PortUse::HeldByOther;
}

// The line that names who holds a port: the program and its process id, or only that another program
// holds it where the system does not say whose it is.
std::string PortHolderText(const Context& ctx, int port, const PortHolder& holder);

bool CheckPort(Context& ctx, int port);  // true when free (PortStateOf), logged
// When the automatic change moves a service's port: only when it is taken, or even when it looks free
// (a second attempt at a start that failed).
enum class PortChange { IfTaken, Forced };
int ChangePort(Context& ctx, const std::string& serviceName, PortChange change);

}  // namespace runner
