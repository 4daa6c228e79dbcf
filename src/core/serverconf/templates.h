#pragma once
// Server configuration and access files regenerated from templates.
#include <string>

#include "core/base/context.h"

namespace runner {

// The block that stands for %AUTH_CONFIG% under the current EnableApacheAuth.
std::string AccessBlock(const Context& ctx);

// What FixConfigFile writes from the template: its lines with the placeholders filled, each followed
// by CR LF. Throws RunnerError naming the template when it cannot be read.
std::string FilledTemplate(const Context& ctx, const std::string& templatePath);

// One file from one template. Throws RunnerError naming the file that cannot be read or written;
// the destination then keeps its old content.
void FixConfigFile(Context& ctx, const std::string& templatePath, const std::string& destPath);

}  // namespace runner
