#include "core/config/servers.h"

#include <algorithm>

#include "core/util/error.h"

namespace runner {

const ServerEntry& Server(const Context& ctx, ServerRole role) {
  for (const ServerEntry& server : ctx.servers) {
    if (server.role == role) return server;
  }
  throw RunnerError("No server of role " + std::to_string(static_cast<int>(role)) + " in the table.");
}

std::optional<ServerRole> RoleOfService(const Context& ctx, const std::string& serviceName) {
  for (const ServerEntry& server : ctx.servers) {
    if (ServerConfig(ctx, server.role).ServiceName == serviceName) return server.role;
  }
  return std::nullopt;
}

ServerRole ServerOfService(const Context& ctx, const std::string& serviceName) {
  return RoleOfService(ctx, serviceName).value_or(ServerRole::Mysql);
}

const ServerEntry& ServerEntryOfService(const Context& ctx, const std::string& serviceName) {
  return Server(ctx, ServerOfService(ctx, serviceName));
}

ServerConfigRecord& ServerConfig(Context& ctx, ServerRole role) { return Server(ctx, role).record(ctx); }

// The entries reach the records through a context they may change; read here, nothing is changed.
const ServerConfigRecord& ServerConfig(const Context& ctx, ServerRole role) {
  return Server(ctx, role).record(const_cast<Context&>(ctx));
}

int& SavedPort(Context& ctx, ServerRole role) { return Server(ctx, role).savedPort(ctx); }

int SavedPort(const Context& ctx, ServerRole role) {
  return Server(ctx, role).savedPort(const_cast<Context&>(ctx));
}

bool AnyServiceRunning(const Context& ctx) {
  return std::any_of(ctx.servers.begin(), ctx.servers.end(), [&](const ServerEntry& server) {
    return ServerConfig(ctx, server.role).Status == kStatusRunning;
  });
}

bool AllServicesRunning(const Context& ctx) {
  return std::all_of(ctx.servers.begin(), ctx.servers.end(), [&](const ServerEntry& server) {
    return ServerConfig(ctx, server.role).Status == kStatusRunning;
  });
}

}  // namespace runner
