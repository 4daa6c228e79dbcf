#pragma once
// Server configuration and access files regenerated from templates.
#include <optional>
#include <string>

#include "core/base/context.h"

namespace runner {

// The block that stands for %AUTH_CONFIG% under the current EnableApacheAuth.
std::string AccessBlock(const Context& ctx);

// What stands for %SERVE_NETWORK%: the definition that turns on Apache's network block (every IPv4
// address, TLS, the account for every request) when ApacheConfig.ServeNetwork, else a comment.
std::string ServeNetworkLine(const Context& ctx);

// What FixConfigFile writes from the template: its lines with the placeholders filled, each followed
// by CR LF. Throws RunnerError naming the template when it cannot be read.
std::string FilledTemplate(const Context& ctx, const std::string& templatePath);

// The port a file made from the template was written with: the number that stands where the template
// has placeholder, on the first line of the file that matches the template's line around it (its other
// placeholders filled as now). nullopt when either file cannot be read or no line matches (a file
// written from another template or by hand).
std::optional<int> PortWrittenFrom(const Context& ctx, const std::string& templatePath,
                                   const std::string& destPath, const std::string& placeholder);

// One file from one template. Throws RunnerError naming the file that cannot be read or written;
// the destination then keeps its old content.
void FixConfigFile(Context& ctx, const std::string& templatePath, const std::string& destPath);

}  // namespace runner
