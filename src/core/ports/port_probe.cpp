#include "core/ports/port_probe.h"

#include <algorithm>
#include <optional>

#include "core/base/output.h"
#include "core/config/servers.h"
#include "core/i18n/catalog.h"
#include "core/ports/port_rewrite.h"
#include "core/ports/port_rules.h"

namespace runner {

namespace {

// Where a service's automatic port scan begins, and which port counts as its default.
struct PortRules {
  int defaultPort;
  int firstCandidate;
  bool apache;
};

PortRules RulesFor(ServerRole role) {
  if (role == ServerRole::Apache) return {80, 80, true};
  return {3306, 3307, false};
}

// The default port and 3307 are left to another installation of the same servers. Nothing below the
// lowest port this user's servers can listen on is tried: for an ordinary user Apache's scan begins at 1024.
int FirstCandidate(const PortRules& rules, int old, int lowest) {
  return std::max(old == rules.defaultPort ? rules.firstCandidate + 1 : rules.firstCandidate, lowest);
}

// Apache: the first free port other than old, or nullopt when none is free up to 65535.
// MySQL: the same, but 65535 is taken untested when the scan gets there.
std::optional<int> ScanFreePort(Context& ctx, const PortRules& rules, int old) {
  int candidate = FirstCandidate(rules, old, LowestUsablePort(ctx));
  if (rules.apache) {
    while (candidate <= kHighestPort && (candidate == old || !CheckPort(ctx, candidate))) ++candidate;
    if (candidate > kHighestPort) return std::nullopt;
    return candidate;
  }
  while (candidate < kHighestPort && (candidate == old || !CheckPort(ctx, candidate))) ++candidate;
  return candidate;
}

}  // namespace

bool CheckPort(Context& ctx, int port) {
  const ProbeResult probe = ctx.sv.prober->Connect(port);
  if (probe == ProbeResult::SocketError) DebugLog(ctx, "Client socket error!", kNoValue);
  const bool free = probe != ProbeResult::Accepted;
  DebugLog(ctx, "> CheckPort:" + std::to_string(port), BoolToText(free));
  return free;
}

int ChangePort(Context& ctx, const std::string& serviceName, bool forceChange) {
  const ServerRole role = ServerOfService(ctx, serviceName);
  const PortRules rules = RulesFor(role);
  ServerConfigRecord& server = ServerConfig(ctx, role);
  int& recordPort = server.Port;
  int& userPort = SavedPort(ctx, role);
  const int result = recordPort;

  // A port this user's server could never listen on counts as taken: the scan moves it to one it can.
  if (!ctx.UserConfiguration.AutoChangePort ||
      (!forceChange && recordPort >= LowestUsablePort(ctx) && CheckPort(ctx, recordPort))) {
    AppendOutput(ctx, Lang(ctx, "ui/port", "端口") + ":" + std::to_string(recordPort) + "...");
    return result;
  }

  const std::optional<int> found = ScanFreePort(ctx, rules, recordPort);
  if (!found) {
    AppendOutput(ctx, Lang(ctx, "message/noFreePort", "没有可用的端口，保留原端口..."));
    return result;
  }
  recordPort = *found;
  userPort = *found;
  AppendOutput(ctx, Lang(ctx, "message/portChanged", rules.apache ? "更换端口..." : "已更换端口..."));
  if (recordPort == result) return result;  // MySQL at 65535 already: nothing to rewrite
  SetConfigPort(ctx, server.ServiceName);
  return recordPort;
}

}  // namespace runner
