#include "core/ports/port_probe.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/base/output.h"
#include "core/config/servers.h"
#include "core/i18n/catalog.h"
#include "core/ports/port_rewrite.h"
#include "core/ports/port_rules.h"

namespace runner {

namespace {

// The default port and MySQL's 3307 are left to another installation of the same servers. Nothing below
// the lowest port this user's servers can listen on is tried: for an ordinary user Apache's scan begins
// at 1024.
int FirstCandidate(const ServerEntry& server, int old, int lowest) {
  return std::max(old == server.defaultPort ? server.firstCandidate + 1 : server.firstCandidate, lowest);
}

// The first free port other than old, or nullopt when none is free up to 65535; a server whose entry
// says so takes 65535 untested when the scan gets there (MySQL).
std::optional<int> ScanFreePort(Context& ctx, const ServerEntry& server, int old) {
  int candidate = FirstCandidate(server, old, LowestUsablePort(ctx));
  if (!server.lastPortUntested) {
    while (candidate <= kHighestPort && (candidate == old || !CheckPort(ctx, candidate))) ++candidate;
    if (candidate > kHighestPort) return std::nullopt;
    return candidate;
  }
  while (candidate < kHighestPort && (candidate == old || !CheckPort(ctx, candidate))) ++candidate;
  return candidate;
}

// Which of our servers runs with this port in use.
std::optional<ServerRole> RunningOn(const Context& ctx, int port) {
  for (const ServerEntry& entry : ctx.servers) {
    const ServerConfigRecord& server = ServerConfig(ctx, entry.role);
    if (server.Status == kStatusRunning && server.Port == port) return entry.role;
  }
  return std::nullopt;
}

}  // namespace

PortState PortStateOf(Context& ctx, int port) {
  PortState state;
  if (port < LowestUsablePort(ctx) || port > kHighestPort) {
    state.use = PortUse::NotAllowed;
    return state;
  }
  std::optional<PortHolder> holder;
  if (ctx.sv.portOwners != nullptr) holder = ctx.sv.portOwners->FindListener(port);
  if (!holder) {
    // A listener the system did not show (its tables unreadable here) still takes a connect.
    const ProbeResult probe = ctx.sv.prober->Connect(port);
    if (probe == ProbeResult::SocketError) DebugLog(ctx, "Client socket error!", kNoValue);
    if (probe == ProbeResult::Accepted) holder = PortHolder{};
  }
  if (!holder) return state;
  state.holder = std::move(*holder);
  state.server = RunningOn(ctx, port);
  state.use = state.server ? PortUse::HeldByUs : PortUse::HeldByOther;
  return state;
}

std::string PortHolderText(const Context& ctx, int port, const PortHolder& holder) {
  const std::string portText = std::to_string(port);
  if (holder.pid > 0) {
    return LangFormat(
        ctx, "message/portHeldBy", "端口 %s 已被程序 %s（进程号 %s）占用。",
        {portText, holder.name.empty() ? std::string("?") : holder.name, std::to_string(holder.pid)});
  }
  return LangFormat(ctx, "message/portHeld", "端口 %s 已被其他程序占用。", {portText});
}

bool CheckPort(Context& ctx, int port) {
  const bool free = PortStateOf(ctx, port).use == PortUse::Free;
  DebugLog(ctx, "> CheckPort:" + std::to_string(port), BoolToText(free));
  return free;
}

int ChangePort(Context& ctx, const std::string& serviceName, PortChange change) {
  const ServerEntry& entry = ServerEntryOfService(ctx, serviceName);
  const ServerRole role = entry.role;
  ServerConfigRecord& server = ServerConfig(ctx, role);
  int& recordPort = server.Port;
  int& userPort = SavedPort(ctx, role);
  const int result = recordPort;

  // A port this user's server could never listen on counts as taken: the scan moves it to one it can.
  if (!ctx.UserConfiguration.AutoChangePort ||
      (change == PortChange::IfTaken && CheckPort(ctx, recordPort))) {
    AppendOutput(ctx, Lang(ctx, "ui/port", "端口") + ":" + std::to_string(recordPort) + "...");
    return result;
  }

  const std::optional<int> found = ScanFreePort(ctx, entry, recordPort);
  if (!found) {
    AppendOutput(ctx, Lang(ctx, "message/noFreePort", "没有可用的端口，保留原端口..."));
    return result;
  }
  recordPort = *found;
  userPort = *found;
  AppendOutput(ctx, Lang(ctx, "message/portChanged", entry.portChangedText));
  if (recordPort == result) return result;  // MySQL at 65535 already: nothing to rewrite
  SetConfigPort(ctx, server.ServiceName);
  return recordPort;
}

}  // namespace runner
