#pragma once
#include <string>

#include "core/context.h"

namespace runner {

inline constexpr const char* kDefaultMysqlPassword = "907315";

std::string GetMySqlPassword(Context& ctx);
bool CheckWeakMySqlPassword(Context& ctx);
bool ConfirmMySqlPassword(Context& ctx);
bool ChangeMySqlPassword(Context& ctx, const std::string& newPassword);
bool UpdateMySqlPassword(Context& ctx, const std::string& configFile, const std::string& newPassword);

}  // namespace runner
