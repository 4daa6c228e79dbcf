#pragma once
// Apache access protection: the password file, the access files and the account.
#include <string>

#include "core/context.h"

namespace runner {

// n + 1 characters from the 62 ASCII letters and digits, from the secure random source.
std::string RandomPassword(Context& ctx, int n);

// Password file emptied, the account added through the password tool (password on stdin) when
// protection is on, the access files regenerated, then ctx.onAuthInfoChanged.
void ApplyApacheAuth(Context& ctx);

// apacheAuthToggleChange: the flag follows the box, files are rewritten, nothing is saved.
void SetApacheAuthEnabled(Context& ctx, bool enabled);

// ConfirmButtonClick of the account dialog: false (with the message box) when a field is empty;
// otherwise stores, saves, applies and returns true.
bool ChangeApacheAuthAccount(Context& ctx, const std::string& account, const std::string& password);

// copyAuthPasswordClick: the real password to the clipboard; returns the caption "已复制".
std::string CopyAuthPassword(Context& ctx);

}  // namespace runner
