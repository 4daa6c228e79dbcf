#pragma once
// The runtime's two servers by role, and the one lookup from a service name to its server.
#include <optional>
#include <string>

#include "core/base/context.h"

namespace runner {

// The words a service's last known state (ServerConfigRecord::Status) is kept in.
inline constexpr const char* kStatusRunning = "running";
inline constexpr const char* kStatusStopped = "stopped";
inline constexpr const char* kStatusFailed = "failed";
inline constexpr const char* kStatusUnknown = "unknown";

enum class ServerRole { Apache, Mysql };

// Which server a service name belongs to; nullopt for a name that is neither service's.
std::optional<ServerRole> RoleOfService(const Context& ctx, const std::string& serviceName);

// The server of a service name; every name that is not Apache's counts as MySQL's, as the service
// commands have always treated them.
ServerRole ServerOfService(const Context& ctx, const std::string& serviceName);

// The record of a server.
ServerConfigRecord& ServerConfig(Context& ctx, ServerRole role);
const ServerConfigRecord& ServerConfig(const Context& ctx, ServerRole role);

// The port of a server saved in the user's settings.
int& SavedPort(Context& ctx, ServerRole role);
int SavedPort(const Context& ctx, ServerRole role);

}  // namespace runner
