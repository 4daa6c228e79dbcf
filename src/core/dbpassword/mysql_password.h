#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/base/context.h"

namespace runner {

// The password the product ships with, which counts as weak. An installation names its own with the
// config.ini key "mysql/defaultpassword"; this is the value when the key is absent.
inline constexpr const char* kDefaultMysqlPassword = "907315";
// The shortest database password the panel sets or leaves unflagged.
inline constexpr std::size_t kMinMySqlPasswordLength = 8;

// The one rule for a weak database password: why the password is weak, in the user's language (empty,
// nothing but white space, the product's shipped password); empty when it is not weak.
std::string WeakMySqlPasswordReason(const Context& ctx, const std::string& password);
bool IsWeakMySqlPassword(const Context& ctx, const std::string& password);

std::string GetMySqlPassword(Context& ctx);
// Whether the product's current password (GetMySqlPassword) is weak.
bool MySqlPasswordIsWeak(Context& ctx);
// After a start: offers to replace a weak password. True only when one was found and changed.
bool CheckWeakMySqlPassword(Context& ctx);
bool ConfirmMySqlPassword(Context& ctx);
// Changes the server's root and quarno accounts, then the product's files. The change is recorded
// (runner/db-password.pending) before the server hears of it, so a process killed half-way leaves
// what the next command needs to settle it.
bool ChangeMySqlPassword(Context& ctx, const std::string& newPassword);
// Settles a change that a killed process left unfinished: asks the server which of its two passwords
// it takes, gives that one to every account and to the product's files, removes the record and says
// so in one line of the message panel. Also removes the option files and copies of my.php that
// killed processes left. Writes nothing and runs nothing when nothing was left (a look at the runner
// folder and my.php's), so every start-up may call it. False, with its line, when the change stays
// pending: the server is not running, takes neither password, or a file cannot be written.
bool RecoverMySqlPasswordChange(Context& ctx);
// What a look says of a change a killed process left unfinished (one line naming the record and the
// command that settles it); nullopt when there is none. Reads only.
std::optional<std::string> PendingMySqlPasswordChange(const Context& ctx);
// A new password the user typed: one the weak-password rule refuses is refused with its reason before
// anything runs; a change that took is said on the message panel (never the password), and the user
// may copy the new password once.
bool ApplyChosenMySqlPassword(Context& ctx, const std::string& password);
// What asks for a new password where one is typed (runnerctl).
std::string NewMySqlPasswordPrompt(const Context& ctx);
// A password typed, or nothing at all (input ended): nothing is changed then, and the user reads so,
// as after a cancelled input box.
bool ApplyTypedMySqlPassword(Context& ctx, const std::optional<std::string>& password);
// Asked for a check: a password that is not weak is said to need no change; a weak one is offered to
// be replaced (CheckWeakMySqlPassword). True unless a weak password stays.
bool CheckMySqlPasswordOnRequest(Context& ctx);
// After a proposed password was accepted without being seen (runnerctl --yes): where it was written,
// and the password itself only when a person reads the output (it may go to a log otherwise). Nothing
// when the proposal did not take (its failure was shown already).
std::vector<std::string> AcceptedPasswordReport(Context& ctx, const std::string& accepted, bool personReads);

}  // namespace runner
