#pragma once
// The database server's root account, reached through the runtime's command-line client: the
// password in an option file only this user can read (never on the command line), the statements on
// standard input.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/context.h"
#include "core/util/text.h"

namespace runner {

// Every password as it may appear in a log line: as given and inside an SQL string literal.
std::vector<std::string> PasswordMasks(const std::vector<std::string>& passwords);

// The first line of a client's output when it reports an error (the word "error" in any case), as the
// client prints a refused login or a failed statement first.
std::optional<std::string> ClientError(const std::vector<std::string>& lines);

// One run of the client as root, logged in with password; the lines it printed. The option file lies
// in the runner folder under a temporary writer's name and goes when the run ends; a process killed
// during the run leaves it to the next start-up, which removes what ended processes left there.
std::vector<std::string> RunMysqlClient(Context& ctx, const std::string& password,
                                        const std::string& statements,
                                        const std::vector<std::string>& masked);

// The accounts whose password changes (root and quarno), each as the server quoted it ('user'@'host'),
// listed by a login with password; or the client's error when the login was refused.
struct ServerAccounts {
  std::vector<std::string> accounts;
  std::optional<std::string> error;
};
ServerAccounts ListServerAccounts(Context& ctx, const std::string& password,
                                  const std::vector<std::string>& masked);

// Gives the accounts the password `to`, logged in with `login`, in one run and nothing else in it, so
// the product's file can follow at once. The client's error, if it printed one.
std::optional<std::string> AlterServerAccounts(Context& ctx, const std::string& login,
                                               const std::vector<std::string>& accounts,
                                               const std::string& to, const std::vector<std::string>& masked);

// Logs in with password and reloads the grant tables: the proof that the server takes the password.
// The client's error when it does not.
std::optional<std::string> ProveServerPassword(Context& ctx, const std::string& password,
                                               const std::vector<std::string>& masked);

// ListServerAccounts, AlterServerAccounts and ProveServerPassword of `to`: nullopt when the server
// takes `to` afterwards, else the client's error.
std::optional<std::string> SetServerPassword(Context& ctx, const std::string& from, const std::string& to,
                                             const std::vector<std::string>& masked);

}  // namespace runner
