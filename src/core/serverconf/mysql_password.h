#pragma once
#include <string>

#include "core/context.h"

namespace runner {

// The password the product ships with, which counts as weak. An installation names its own with the
// config.ini key "mysql/defaultpassword"; this is the value when the key is absent.
inline constexpr const char* kDefaultMysqlPassword = "907315";

// Empty, or the product's shipped password.
bool IsWeakMySqlPassword(const Context& ctx, const std::string& password);

std::string GetMySqlPassword(Context& ctx);
// Whether the product's current password (GetMySqlPassword) is weak.
bool MySqlPasswordIsWeak(Context& ctx);
// After a start: offers to replace a weak password. True only when one was found and changed.
bool CheckWeakMySqlPassword(Context& ctx);
bool ConfirmMySqlPassword(Context& ctx);
bool ChangeMySqlPassword(Context& ctx, const std::string& newPassword);
// A new password the user typed: an empty one is refused with a message; a change that took is said
// on the message panel (never the password).
bool ApplyChosenMySqlPassword(Context& ctx, const std::string& password);
bool UpdateMySqlPassword(Context& ctx, const std::string& configFile, const std::string& newPassword);

}  // namespace runner
