#include "core/ports/port_rules.h"

#include <algorithm>
#include <utility>

#include "core/base/output.h"
#include "core/config/servers.h"
#include "core/config/settings.h"
#include "core/i18n/catalog.h"
#include "core/network/network.h"
#include "core/ports/port_probe.h"
#include "core/serverconf/templates.h"
#include "core/util/format.h"

namespace runner {

std::optional<int> ParsePortText(const std::string& text) {
  // Five digits give at most 99999, so std::stoi cannot overflow; "00080" gives 80, but "000080"
  // is refused for its length.
  if (text.empty() || text.size() > 5) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int port = std::stoi(text);
  if (port < kLowestPort || port > kHighestPort) return std::nullopt;
  return port;
}

int ClampPort(long long number) {
  // Clamped before narrowing: 4294967376 becomes 65535, where a cast to 32 bits first would give
  // 80.
  return static_cast<int>(std::clamp<long long>(number, kLowestPort, kHighestPort));
}

int LowestUsablePort(Context& ctx) {
  return std::clamp(ctx.sv.prober->LowestBindablePort(), kLowestPort, kHighestPort);
}

std::string PortRefusal(Context& ctx, const std::string& field, const std::string& text) {
  const std::optional<int> port = ParsePortText(text);
  if (!port) {
    return LangFormat(ctx, "message/invalidPort", "%s的值“%s”无效：端口号必须是 1 到 65535 之间的整数。",
                      {field, text});
  }
  const int lowest = LowestUsablePort(ctx);
  if (*port < lowest) {
    const std::string from = std::to_string(lowest);
    return LangFormat(
        ctx, "message/privilegedPort",
        "%s的值“%s”无效：当前用户无权使用 %s 以下的端口，请使用 %s 到 65535 之间的端口，或以管理员身份运行。",
        {field, text, from, from});
  }
  return {};
}

PortCheck CheckPorts(Context& ctx, const PortChoice& choice) {
  PortCheck check;
  for (const ChosenPort& chosen : choice.ports) {
    check.refusal = PortRefusal(ctx, chosen.entry.field, chosen.entry.text);
    if (!check.refusal.empty()) return check;
  }
  // Each server's port as the choice would leave it: the one given, else the one saved.
  std::vector<int> ports;
  for (const ServerEntry& server : ctx.servers) {
    int port = SavedPort(ctx, server.role);
    for (const ChosenPort& chosen : choice.ports) {
      if (chosen.server == server.role) port = *ParsePortText(chosen.entry.text);
    }
    if (std::find(ports.begin(), ports.end(), port) != ports.end()) {
      check.refusal = LangFormat(
          ctx, "message/samePort",
          "Apache 和 MySQL 不能使用同一个端口 %s：后启动的那个会因端口被占用而失败。请为它们各选一个端口。",
          {std::to_string(port)});
      return check;
    }
    ports.push_back(port);
  }
  for (const ChosenPort& chosen : choice.ports) {
    const int port = *ParsePortText(chosen.entry.text);
    const PortState state = PortStateOf(ctx, port);
    // The port a server runs on now is its own to keep.
    if (!Held(state) || state.server == chosen.server) continue;
    check.held.push_back(PortHolderText(ctx, port, state.holder));
  }
  if (!check.held.empty()) {
    check.heldQuestion = Lang(
        ctx, "message/savePortHeld",
        "仍然保存吗？被占用的端口要等它空出来才能使用；勾选“自动更改端口号”时，启动会换一个空闲的端口。");
  }
  return check;
}

PortsApplied ApplyPorts(Context& ctx, const PortChoice& choice) {
  PortsApplied applied;
  PortCheck check = CheckPorts(ctx, choice);
  applied.refusal = std::move(check.refusal);
  if (!applied.refusal.empty()) return applied;
  if (choice.serveNetwork) {
    applied.refusal = NetworkRefusal(ctx, *choice.serveNetwork);
    if (!applied.refusal.empty()) return applied;
  }
  applied.held = std::move(check.held);
  UserConfigurationRecord& user = ctx.UserConfiguration;
  for (const ChosenPort& chosen : choice.ports)
    SavedPort(ctx, chosen.server) = *ParsePortText(chosen.entry.text);
  if (choice.autoChangePort) user.AutoChangePort = *choice.autoChangePort;
  const bool servedBefore = ctx.ApacheConfig.ServeNetwork;
  const bool wasOn = user.ServeNetwork;
  if (choice.serveNetwork) user.ServeNetwork = *choice.serveNetwork;
  SettlePortsInUse(ctx, PortsFor::Look);
  if (servedBefore != NetworkWanted(ctx) && ctx.ApacheConfig.Status == kStatusRunning) {
    applied.notes.push_back(NetworkAtNextStart(ctx));
  }
  // Closing is not left to the next start: the firewall lets nobody in from now on.
  if (wasOn && !user.ServeNetwork) SyncFirewallRule(ctx, FirewallRule::Removed);
  for (const ServerEntry& server : ctx.servers) {
    std::string note = PendingPortNote(ctx, server.role);
    if (!note.empty()) applied.notes.push_back(std::move(note));
  }
  applied.saved = SaveConfig(ctx, AfterSave::KeepOpen);
  // The status shows a port saved for a running server beside the one it listens on.
  ctx.RunStatusChanged();
  return applied;
}

namespace {

// The port a running server was started on, from the file its start wrote.
std::optional<int> StartedPort(const Context& ctx, const ServerEntry& server) {
  if (server.portPlaceholder.empty() || !server.configFile) return std::nullopt;
  const ServerFile file = server.configFile(ctx);
  return PortWrittenFrom(ctx, file.templatePath, file.path, server.portPlaceholder);
}

}  // namespace

void SettlePortsInUse(Context& ctx, PortsFor when) {
  for (const ServerEntry& entry : ctx.servers) {
    const ServerRole role = entry.role;
    ServerConfigRecord& server = ServerConfig(ctx, role);
    if (when == PortsFor::Start || server.Status != kStatusRunning) {
      server.Port = SavedPort(ctx, role);
      continue;
    }
    // Where its file tells nothing, the port this run knows it on, else its saved port.
    const int known = server.Port != 0 ? server.Port : SavedPort(ctx, role);
    server.Port = StartedPort(ctx, entry).value_or(known);
  }
  // What Apache serves goes with its port: as it was started while it runs, else the next start's
  // (which a start settles itself, with its certificate).
  if (when == PortsFor::Look) AdoptNetworkInUse(ctx);
}

}  // namespace runner

namespace runner {

std::string PendingPortNote(const Context& ctx, ServerRole role) {
  const int pending = PendingPort(ctx, role);
  if (pending == 0) return {};
  return LangFormat(
      ctx, "message/portAtNextStart", "%s 正在使用端口 %s；新端口 %s 在下次启动时生效。",
      {Server(ctx, role).name, std::to_string(ServerConfig(ctx, role).Port), std::to_string(pending)});
}

int PendingPort(const Context& ctx, ServerRole role) {
  const ServerConfigRecord& server = ServerConfig(ctx, role);
  const int saved = SavedPort(ctx, role);
  return server.Status == kStatusRunning && server.Port != saved ? saved : 0;
}

}  // namespace runner
