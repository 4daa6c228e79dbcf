/*
 * Turns typed port text into stored settings: the text is parsed, held against the range and the
 * lowest port this user can bind, and only then put into the user configuration. A refusal travels
 * back as a message, with an empty string meaning accepted. Saved port and port in use are
 * separate values, which may differ while a server runs.
 */
#include "core/ports/port_rules.h"

#include <algorithm>
#include <utility>

#include "core/base/output.h"
#include "core/config/servers.h"
#include "core/config/settings.h"
#include "core/i18n/catalog.h"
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

PortsApplied ApplyPorts(Context& ctx, const PortChoice& choice) {
  PortsApplied applied;
  for (const std::optional<PortEntry>& entry : {choice.apache, choice.mysql}) {
    if (!entry) continue;
    applied.refusal = PortRefusal(ctx, entry->field, entry->text);
    if (!applied.refusal.empty()) return applied;
  }
  UserConfigurationRecord& user = ctx.UserConfiguration;
  // The optional holds a value here, since the loop above returned on text that does not parse.
  if (choice.apache) user.ApachePort = *ParsePortText(choice.apache->text);
  if (choice.mysql) user.MysqlPort = *ParsePortText(choice.mysql->text);
  if (choice.autoChangePort) user.AutoChangePort = *choice.autoChangePort;
  // Must come after the assignments and before the comparison, so that a stopped server already
  // has its new port and gets no note.
  AdoptSavedPorts(ctx);
  for (const auto& [name, role] :
       {std::pair{"Apache", ServerRole::Apache}, std::pair{"MySQL", ServerRole::Mysql}}) {
    const int inUse = ServerConfig(ctx, role).Port;
    const int saved = SavedPort(ctx, role);
    // Compares ports, not the choice: a running server still waiting for an earlier change is
    // noted again.
    if (inUse == saved) continue;
    applied.notes.push_back(LangFormat(ctx, "message/portAtNextStart",
                                       "%s 正在使用端口 %s；新端口 %s 在下次启动时生效。",
                                       {name, std::to_string(inUse), std::to_string(saved)}));
  }
  applied.saved = SaveConfig(ctx, false);
  return applied;
}

void AdoptSavedPorts(Context& ctx) {
  for (const ServerRole role : {ServerRole::Apache, ServerRole::Mysql}) {
    ServerConfigRecord& server = ServerConfig(ctx, role);
    if (server.Status != kStatusRunning) server.Port = SavedPort(ctx, role);
  }
}

}  // namespace runner
