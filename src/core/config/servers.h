#pragma once
// The runtime's servers by role (the context's table), and the one lookup from a service name to its
// server.
#include <optional>
#include <string>

#include "core/base/context.h"

namespace runner {

// The words a service's last known state (ServerConfigRecord::Status) is kept in.
inline constexpr const char* kStatusRunning = "running";
inline constexpr const char* kStatusStopped = "stopped";
inline constexpr const char* kStatusFailed = "failed";
inline constexpr const char* kStatusUnknown = "unknown";

// The entry of a server in the context's table; a role the table does not hold is an error.
const ServerEntry& Server(const Context& ctx, ServerRole role);

// Which server a service name belongs to; nullopt for a name that is no server's.
std::optional<ServerRole> RoleOfService(const Context& ctx, const std::string& serviceName);

// The server of a service name; every name that is no other server's counts as MySQL's, as the
// service commands have always treated them.
ServerRole ServerOfService(const Context& ctx, const std::string& serviceName);
const ServerEntry& ServerEntryOfService(const Context& ctx, const std::string& serviceName);

// The record of a server.
ServerConfigRecord& ServerConfig(Context& ctx, ServerRole role);
const ServerConfigRecord& ServerConfig(const Context& ctx, ServerRole role);

// The port of a server saved in the user's settings.
int& SavedPort(Context& ctx, ServerRole role);
int SavedPort(const Context& ctx, ServerRole role);

// Whether any server's service, or every one, was last seen running.
bool AnyServiceRunning(const Context& ctx);
bool AllServicesRunning(const Context& ctx);

}  // namespace runner
