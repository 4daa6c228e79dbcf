#include "core/config/servers.h"

namespace runner {

std::optional<ServerRole> RoleOfService(const Context& ctx, const std::string& serviceName) {
  if (serviceName == ctx.ApacheConfig.ServiceName) return ServerRole::Apache;
  if (serviceName == ctx.MysqlConfig.ServiceName) return ServerRole::Mysql;
  return std::nullopt;
}

ServerRole ServerOfService(const Context& ctx, const std::string& serviceName) {
  return RoleOfService(ctx, serviceName).value_or(ServerRole::Mysql);
}

ServerConfigRecord& ServerConfig(Context& ctx, ServerRole role) {
  if (role == ServerRole::Apache) return ctx.ApacheConfig;
  return ctx.MysqlConfig;
}

const ServerConfigRecord& ServerConfig(const Context& ctx, ServerRole role) {
  if (role == ServerRole::Apache) return ctx.ApacheConfig;
  return ctx.MysqlConfig;
}

int& SavedPort(Context& ctx, ServerRole role) {
  return role == ServerRole::Apache ? ctx.UserConfiguration.ApachePort : ctx.UserConfiguration.MysqlPort;
}

int SavedPort(const Context& ctx, ServerRole role) {
  return role == ServerRole::Apache ? ctx.UserConfiguration.ApachePort : ctx.UserConfiguration.MysqlPort;
}

}  // namespace runner
