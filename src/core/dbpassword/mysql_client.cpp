#include "core/dbpassword/mysql_client.h"

#include <algorithm>

#include "core/base/lines.h"
#include "core/launch/command_lines.h"
#include "core/launch/command_runner.h"
#include "core/util/error.h"
#include "core/util/regex.h"
#include "core/util/text.h"

namespace runner {

namespace {

constexpr EscapeTable kSqlString = {{'\\', '\\'}, {'\'', '\''}, {'"', '"'},   {'\0', '0'},
                                    {'\n', 'n'},  {'\r', 'r'},  {'\x1a', 'Z'}};
// The client's batch output escapes these in a field.
constexpr EscapeTable kBatchField = {{'\\', '\\'}, {'\t', 't'}, {'\n', 'n'}, {'\0', '0'}};
constexpr EscapeTable kOptionFileValue = {{'\\', '\\'}, {'"', '"'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};

// body between two quote characters (appended one by one: GCC 12 warns wrongly about
// "'" + std::string of a function's result).
std::string Quoted(char quote, const std::string& body) {
  std::string out;
  out.reserve(body.size() + 2);
  out += quote;
  out += body;
  out += quote;
  return out;
}

// An SQL string literal that no value can end early.
std::string SqlStringLiteral(const std::string& value) { return Quoted('\'', Escape(value, kSqlString)); }

// A double-quoted value of a client option file, which has no way to write a NUL.
std::string OptionFileValue(const std::string& value) {
  if (value.find('\0') != std::string::npos) {
    throw RunnerError("A database password holds a NUL character, which the client cannot take.");
  }
  return Quoted('"', Escape(value, kOptionFileValue));
}

// The option file has the name of a temporary copy of the runner folder's client.cnf, a file that is
// never put in place: it is readable by this user alone from its first byte, and the name carries
// this process's id, which tells the next start-up that a file of an ended process is left over.
PendingFile ClientOptionFile(Context& ctx, const std::string& password) {
  return PendingFile(ctx.OsEnvironment.RunnerLocation + "client.cnf",
                     "[client]\npassword=" + OptionFileValue(password) + "\n", files::Access::OwnerOnly);
}

}  // namespace

std::vector<std::string> PasswordMasks(const std::vector<std::string>& passwords) {
  std::vector<std::string> masks;
  for (const std::string& password : passwords) {
    const std::string literal = SqlStringLiteral(password);
    masks.push_back(password);
    masks.push_back(literal.substr(1, literal.size() - 2));
  }
  return masks;
}

std::optional<std::string> ClientError(const std::vector<std::string>& lines) {
  if (!lines.empty() && ToLowerAscii(lines.front()).find("error") != std::string::npos) return lines.front();
  return std::nullopt;
}

std::vector<std::string> RunMysqlClient(Context& ctx, const std::string& password,
                                        const std::string& statements,
                                        const std::vector<std::string>& masked) {
  PendingFile options = ClientOptionFile(ctx, password);
  return ExecuteCommands(ctx, MysqlClientCommand(ctx, options.TemporaryPath()), Wait::Yes, Window::Hidden,
                         masked, statements)
      .lines.ToStrings();
}

// Nothing but what the server's QUOTE() returned is ever spliced into a statement.
ServerAccounts ListServerAccounts(Context& ctx, const std::string& password,
                                  const std::vector<std::string>& masked) {
  static const Regex kQuotedAccount(R"re(^'(?:[^'\\]|\\.)*'@'(?:[^'\\]|\\.)*'$)re");
  const std::vector<std::string> lines = RunMysqlClient(
      ctx, password,
      "SELECT CONCAT(QUOTE(User),'@',QUOTE(Host)) FROM mysql.user WHERE User IN ('root','quarno');\n",
      masked);
  ServerAccounts listed;
  listed.error = ClientError(lines);
  if (listed.error) return listed;
  for (const std::string& line : lines) {
    std::string account = Unescape(line, kBatchField);
    if (kQuotedAccount.Contains(account)) listed.accounts.push_back(account);
  }
  return listed;
}

std::optional<std::string> AlterServerAccounts(Context& ctx, const std::string& login,
                                               const std::vector<std::string>& accounts,
                                               const std::string& to,
                                               const std::vector<std::string>& masked) {
  const std::string literal = SqlStringLiteral(to);
  std::string statements;
  for (const std::string& account : accounts) {
    statements += "ALTER USER " + account + " IDENTIFIED BY " + literal + ";\n";
  }
  if (statements.empty()) return std::nullopt;
  return ClientError(RunMysqlClient(ctx, login, statements, masked));
}

std::optional<std::string> ProveServerPassword(Context& ctx, const std::string& password,
                                               const std::vector<std::string>& masked) {
  return ClientError(RunMysqlClient(ctx, password, "FLUSH PRIVILEGES;\n", masked));
}

std::optional<std::string> SetServerPassword(Context& ctx, const std::string& from, const std::string& to,
                                             const std::vector<std::string>& masked) {
  const ServerAccounts listed = ListServerAccounts(ctx, from, masked);
  if (listed.error) return listed.error;
  AlterServerAccounts(ctx, from, listed.accounts, to, masked);
  return ProveServerPassword(ctx, to, masked);
}

}  // namespace runner
