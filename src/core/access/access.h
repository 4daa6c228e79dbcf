#pragma once
// Apache access protection: the password file, the access files and the account.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/context.h"

namespace runner {

// The access files, each with its template, in the order they are written.
std::vector<std::pair<std::string, std::string>> AccessFiles(const Context& ctx);

// n + 1 characters from the 62 ASCII letters and digits, from the secure random source.
std::string RandomPassword(Context& ctx, int n);

// The password file holds the account when protection is on (written by the password tool, password
// on stdin, into a new file that replaces the old one) and nothing when it is off; it is rewritten
// only when that changes. Then the access files are regenerated and ctx.authInfoChanged is raised. A
// password the tool cannot take, or a failing tool, raises an error and keeps the old file.
void ApplyApacheAuth(Context& ctx);

// Makes the files follow the settings with ApplyApacheAuth when they differ from them (a process
// ended between writing the one and the other: said in one line of the message panel) or are missing
// (a new runtime); true then. In doubt the protection stays: settings that say off beside an access
// file that demands the account are turned on (and saved) instead of opening the sites. Reads only,
// and returns false, when the files are in force.
bool RepairApacheAuth(Context& ctx);

// What a look says when the files differ from the settings or are missing: one line naming what
// differs and the command that settles it; nullopt when they are in force. Reads only.
std::optional<std::string> AccessFilesDisagreement(Context& ctx);

// apacheAuthToggleChange: the flag follows the box, files are rewritten, nothing is saved. Turning
// the protection off while other computers are served is refused (AuthRefusal, in a message box,
// and the box follows the setting again): false then.
bool SetApacheAuthEnabled(Context& ctx, bool enabled);

// ConfirmButtonClick of the account dialog: false (with the message box) when a field is empty or
// the password is one the tool cannot take; otherwise stores, saves, applies and returns true.
bool ChangeApacheAuthAccount(Context& ctx, const std::string& account, const std::string& password);
// What asks for the password of account where one is typed (runnerctl).
std::string AuthPasswordPrompt(const Context& ctx, const std::string& account);

// copyAuthPasswordClick: the real password to the clipboard; returns the caption "已复制".
std::string CopyAuthPassword(Context& ctx);

}  // namespace runner
