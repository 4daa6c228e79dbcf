#include "core/ports/port_rules.h"

#include <algorithm>

#include "core/config/settings.h"
#include "core/output/output.h"
#include "core/util/format.h"

namespace runner {

std::optional<int> ParsePortText(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int port = std::stoi(text);
  if (port < kLowestPort || port > kHighestPort) return std::nullopt;
  return port;
}

int ClampPort(long long number) {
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
  if (choice.apache) user.ApachePort = ctx.ApacheConfig.Port = *ParsePortText(choice.apache->text);
  if (choice.mysql) user.MysqlPort = ctx.MysqlConfig.Port = *ParsePortText(choice.mysql->text);
  if (choice.autoChangePort) user.AutoChangePort = *choice.autoChangePort;
  applied.saved = SaveConfig(ctx, false);
  return applied;
}

}  // namespace runner
