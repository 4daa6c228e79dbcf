#include "core/serverconf/mysql_password.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/config/layout.h"
#include "core/error.h"
#include "core/output/output.h"
#include "core/serverconf/access.h"
#include "core/services/command_runner.h"
#include "core/services/commands.h"
#include "core/services/service_query.h"
#include "core/util/lines.h"
#include "core/util/regex.h"
#include "core/util/text.h"

namespace runner {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPasswordKey = "$config->db->password";

// The file the product itself reads its password from.
const std::string& PasswordSourceFile(const Context& ctx) {
  return ctx.ProductConfig.Id == kAllProducts ? ctx.QuarnoConfig.MyConfigFile
                                              : ctx.ProductConfig.MyConfigFile;
}

// One escape rule: the character and what stands for it behind the backslash.
using EscapeTable = std::initializer_list<std::pair<char, char>>;

// Every character of the table written as a backslash and its letter.
std::string Escape(const std::string& value, EscapeTable table) {
  std::string out;
  for (char c : value) {
    auto rule = std::find_if(table.begin(), table.end(), [c](const auto& r) { return r.first == c; });
    if (rule != table.end()) {
      out += '\\';
      out += rule->second;
    } else {
      out += c;
    }
  }
  return out;
}

// The inverse of Escape; a backslash before any other character stands for itself, as in PHP.
std::string Unescape(std::string_view body, EscapeTable table) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\' && i + 1 < body.size()) {
      auto rule =
          std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.second == body[i + 1]; });
      if (rule != table.end()) {
        out += rule->first;
        ++i;
        continue;
      }
    }
    out += body[i];
  }
  return out;
}

constexpr EscapeTable kPhpSingleQuoted = {{'\\', '\\'}, {'\'', '\''}};
constexpr EscapeTable kPhpDoubleQuoted = {{'\\', '\\'}, {'"', '"'},  {'$', '$'},  {'\n', 'n'},  {'\r', 'r'},
                                          {'\t', 't'},  {'\v', 'v'}, {'\f', 'f'}, {'\x1b', 'e'}};
constexpr EscapeTable kSqlString = {{'\\', '\\'}, {'\'', '\''}, {'"', '"'},   {'\0', '0'},
                                    {'\n', 'n'},  {'\r', 'r'},  {'\x1a', 'Z'}};
// The client's batch output escapes these in a field.
constexpr EscapeTable kBatchField = {{'\\', '\\'}, {'\t', 't'}, {'\n', 'n'}, {'\0', '0'}};
constexpr EscapeTable kOptionFileValue = {{'\\', '\\'}, {'"', '"'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};

std::string PasswordLine(const std::string& password) {
  return std::string(kPasswordKey) + "    = '" + Escape(password, kPhpSingleQuoted) + "';";
}

// An SQL string literal that no value can end early.
std::string SqlStringLiteral(const std::string& value) { return "'" + Escape(value, kSqlString) + "'"; }

// A double-quoted value of a client option file, which has no way to write a NUL.
std::string OptionFileValue(const std::string& value) {
  if (value.find('\0') != std::string::npos) {
    throw RunnerError("A database password holds a NUL character, which the client cannot take.");
  }
  return "\"" + Escape(value, kOptionFileValue) + "\"";
}

// The client's password, in a file only this user can read, in a folder only this user can enter.
// The folder goes when the object does, also when the run fails.
class PrivateOptionFile {
 public:
  PrivateOptionFile(Context& ctx, const std::string& password) {
    const std::string content = "[client]\npassword=" + OptionFileValue(password) + "\n";
    fs::path base = fs::temp_directory_path();
    for (int attempt = 0; folder_.empty(); ++attempt) {
      fs::path candidate = base / ("runner_" + RandomPassword(ctx, 15));
      std::error_code ec;
      if (fs::create_directory(candidate, ec)) {
        folder_ = candidate;
      } else if (attempt == 9) {
        throw RunnerError("Cannot create a private folder in \"" + base.string() + "\": " + ec.message());
      }
    }
    std::error_code ec;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) Fail("Cannot restrict the folder \"" + folder_.string() + "\": " + ec.message());
    path_ = (folder_ / "client.cnf").string();
    { std::ofstream create(path_, std::ios::binary); }
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    if (ec) Fail("Cannot restrict the file \"" + path_ + "\": " + ec.message());
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << content;
    out.flush();
    if (!out) Fail("Cannot write the file \"" + path_ + "\"");
  }
  ~PrivateOptionFile() { Remove(); }
  PrivateOptionFile(const PrivateOptionFile&) = delete;
  PrivateOptionFile& operator=(const PrivateOptionFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  void Remove() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  [[noreturn]] void Fail(const std::string& message) {
    Remove();
    throw RunnerError(message);
  }

  fs::path folder_;
  std::string path_;
};

// One run of the database client as root: the password in an option file, the statements on stdin.
std::vector<std::string> RunClient(Context& ctx, const std::string& password, const std::string& statements,
                                   const std::vector<std::string>& masked) {
  PrivateOptionFile options(ctx, password);
  return ExecuteCommands(ctx, MysqlClientCommand(ctx, options.Path()), true, true, masked, statements)
      .lines.ToStrings();
}

// The accounts whose password changes, each as the server quoted it ('user'@'host'); nothing but what
// the server's QUOTE() returned is ever spliced into a statement.
std::vector<std::string> ListAccounts(Context& ctx, const std::string& oldPassword,
                                      const std::vector<std::string>& masked) {
  static const Regex kQuotedAccount(R"re(^'(?:[^'\\]|\\.)*'@'(?:[^'\\]|\\.)*'$)re");
  std::vector<std::string> accounts;
  for (const std::string& line : RunClient(
           ctx, oldPassword,
           "SELECT CONCAT(QUOTE(User),'@',QUOTE(Host)) FROM mysql.user WHERE User IN ('root','quarno');\n",
           masked)) {
    std::string account = Unescape(line, kBatchField);
    if (kQuotedAccount.Contains(account)) accounts.push_back(account);
  }
  return accounts;
}

// Replaces the first line that names the password by the written form; false when there is none.
bool ReplacePasswordLine(std::vector<std::string>& lines, const std::string& newPassword) {
  for (std::string& line : lines) {
    if (line.find(kPasswordKey) != std::string::npos) {
      line = PasswordLine(newPassword);
      return true;
    }
  }
  return false;
}

// A product file whose new content waits beside it, with the content it has now.
struct PreparedConfig {
  PendingFile file;
  std::string oldBytes;
};

// The file with the new password line, complete on disk but not yet in place; nullopt when the file
// is empty (it is never written) or already holds that content. Throws RunnerError naming the file.
std::optional<PreparedConfig> PrepareConfig(const std::string& path, const std::string& newPassword) {
  std::string oldBytes = ReadFileBytes(path);
  std::vector<std::string> lines = SplitLines(oldBytes);
  if (lines.empty()) return std::nullopt;
  ReplacePasswordLine(lines, newPassword);
  std::optional<PendingFile> file = PrepareFile(path, JoinLines(lines));
  if (!file) return std::nullopt;
  return PreparedConfig{std::move(*file), std::move(oldBytes)};
}

// Every password as it may appear in a log line: as given and inside an SQL string literal.
std::vector<std::string> Masks(const std::vector<std::string>& passwords) {
  std::vector<std::string> masks;
  for (const std::string& password : passwords) {
    const std::string literal = SqlStringLiteral(password);
    masks.push_back(password);
    masks.push_back(literal.substr(1, literal.size() - 2));
  }
  return masks;
}

// Gives the root and quarno accounts the password `to`, logging in with `from`; the new password
// must then open the server. nullopt on success, else the client's first line, which reports the error.
std::optional<std::string> SetServerPassword(Context& ctx, const std::string& from, const std::string& to,
                                             const std::vector<std::string>& masked) {
  const std::string literal = SqlStringLiteral(to);
  std::string statements;
  for (const std::string& account : ListAccounts(ctx, from, masked)) {
    statements += "ALTER USER " + account + " IDENTIFIED BY " + literal + ";\n";
  }
  statements += "FLUSH PRIVILEGES;\n";
  RunClient(ctx, from, statements, masked);
  std::vector<std::string> proof = RunClient(ctx, to, "FLUSH PRIVILEGES;\n", masked);
  if (!proof.empty() && ToLowerAscii(proof.front()).find("error") != std::string::npos) return proof.front();
  return std::nullopt;
}

}  // namespace

// A password the user chose in an input box. An empty one would leave the server's root account open
// to every local program: refused with a message before anything runs. A change that took is said on
// the message panel (the password itself never).
bool ApplyChosenMySqlPassword(Context& ctx, const std::string& password) {
  if (password.empty()) {
    ctx.sv.prompter->ShowMessage(
        Lang(ctx, "message/emptyMySqlPassword", "数据库密码不能为空，密码没有更改。"));
    return false;
  }
  if (!ChangeMySqlPassword(ctx, password)) return false;
  AppendOutputLine(ctx, Lang(ctx, "message/changeMySqlPasswordSuccess", "数据库密码已更改。"));
  return true;
}

std::string GetMySqlPassword(Context& ctx) {
  static const Regex kPasswordPattern(
      R"re(\$config->db->password\s*=\s*(?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)");)re");
  std::vector<std::string> lines;
  try {
    lines = ReadLines(PasswordSourceFile(ctx));
  } catch (const RunnerError&) {
    DebugLog(ctx, "   Can not open file.", kNoValue);
    return "";
  }
  for (const std::string& line : lines) {
    Regex::Match m;
    if (!kPasswordPattern.Search(line, m)) continue;
    DebugLog(ctx, "> GetMySqlPassword", std::string("password:") + kMask);
    return m.matched[1] ? Unescape(m.groups[1], kPhpSingleQuoted) : Unescape(m.groups[2], kPhpDoubleQuoted);
  }
  return "";
}

bool IsWeakMySqlPassword(const Context& ctx, const std::string& password) {
  return password.empty() || password == ReadIni(ctx, "mysql/defaultpassword", kDefaultMysqlPassword);
}

bool MySqlPasswordIsWeak(Context& ctx) { return IsWeakMySqlPassword(ctx, GetMySqlPassword(ctx)); }

bool CheckWeakMySqlPassword(Context& ctx) {
  const bool weak = MySqlPasswordIsWeak(ctx);
  const std::string suggestion = RandomPassword(ctx, 10);
  if (!weak) return false;
  std::optional<std::string> chosen =
      ctx.sv.prompter->AskText(Lang(ctx, "message/changeMySqlPassword", "更改数据库密码"),
                               Lang(ctx, "message/changeMySqlPasswordTip",
                                    "当前数据库密码太弱，继续使用旧的密码存在安全风险，建议立即修改密码为:"),
                               suggestion, false);
  return chosen.has_value() && ApplyChosenMySqlPassword(ctx, *chosen);
}

bool ConfirmMySqlPassword(Context& ctx) {
  std::optional<std::string> typed =
      ctx.sv.prompter->AskText(Lang(ctx, "message/changeMySqlPassword", "更改数据库密码"),
                               Lang(ctx, "message/confirmMySqlPasswordTip", "请输入新密码:"), "", true);
  return typed.has_value() && ApplyChosenMySqlPassword(ctx, *typed);
}

bool ChangeMySqlPassword(Context& ctx, const std::string& newPassword) {
  // my.php is rewritten line by line, so a line break could never be read back.
  if (newPassword.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    throw RunnerError("The new database password holds a line break or a NUL character.");
  }
  const std::string mask = kMask;
  if (GetServiceStatus(ctx, ctx.MysqlConfig.ServiceName) != kStatusRunning) {
    DebugLog(ctx, "> ChangeMySqlPassword fail, mysql is stop. ", "password:" + mask + ", oldPassword: ");
    ctx.sv.prompter->ShowMessage(Lang(ctx, "message/changeMySqlPasswordFailBeforeRunMysql",
                                      "更改数据库密码失败，MySql 服务器没有运行，请先启动服务再试。"));
    return false;
  }
  const std::string oldPassword = GetMySqlPassword(ctx);
  DebugLog(ctx, "> ChangeMySqlPassword", "password:" + mask + ", oldPassword: " + mask);
  if (oldPassword == newPassword) {
    DebugLog(ctx, "  Change mySql password faild, because new password is the same as old password.",
             kNoValue);
    return false;
  }

  // The product's files are made ready first: a disk that cannot take them leaves server and
  // product as they were.
  std::vector<PreparedConfig> prepared;
  try {
    for (const std::string& file : ProductMyConfigFiles(ctx, kBundleListOrder)) {
      DebugLog(ctx, "> UpdateMySqlPassword", "password:" + mask + ", configFile: " + file);
      if (std::optional<PreparedConfig> ready = PrepareConfig(file, newPassword)) {
        prepared.push_back(std::move(*ready));
      }
    }
  } catch (const RunnerError& e) {
    DebugLog(ctx, "   Can not open file.", kNoValue);
    ctx.sv.prompter->ShowMessage(LangFormat(ctx, "message/changeMySqlPasswordNotChanged",
                                            "更改数据库密码失败，数据库密码没有更改：%s",
                                            {std::string(e.what())}));
    return false;
  }

  const std::vector<std::string> masked = Masks({newPassword, oldPassword});
  if (std::optional<std::string> error = SetServerPassword(ctx, oldPassword, newPassword, masked)) {
    DebugLog(ctx, "  Change MySql Password fail", kNoValue);
    ctx.sv.prompter->ShowMessage(Lang(ctx, "message/changeMySqlPasswordFail", "更改数据库密码失败。") +
                                 *error);
    return false;
  }

  // The server has the new password; a file that cannot take it now sets everything back.
  std::size_t committed = 0;
  try {
    for (; committed < prepared.size(); ++committed) prepared[committed].file.Commit();
    return true;
  } catch (const RunnerError& e) {
    DebugLog(ctx, "   Can not open file.", kNoValue);
    std::string reason = e.what();
    for (std::size_t i = 0; i < committed; ++i) {
      try {
        WriteFileAtomic(prepared[i].file.Path(), prepared[i].oldBytes);
      } catch (const RunnerError& restore) {
        reason += "\n" + std::string(restore.what());
      }
    }
    std::optional<std::string> undone;
    try {
      undone = SetServerPassword(ctx, newPassword, oldPassword, masked);
    } catch (const RunnerError& run) {
      undone = run.what();
    }
    if (undone) {
      ctx.sv.prompter->ShowMessage(LangFormat(ctx, "message/changeMySqlPasswordNotRestored",
                                              "更改数据库密码失败，而且无法恢复原来的数据库密码：%s",
                                              {reason + "\n" + *undone}));
    } else {
      ctx.sv.prompter->ShowMessage(LangFormat(ctx, "message/changeMySqlPasswordRestored",
                                              "更改数据库密码失败，已恢复原来的数据库密码：%s", {reason}));
    }
    return false;
  }
}

bool UpdateMySqlPassword(Context& ctx, const std::string& configFile, const std::string& newPassword) {
  DebugLog(ctx, "> UpdateMySqlPassword", std::string("password:") + kMask + ", configFile: " + configFile);
  try {
    std::vector<std::string> lines = ReadLines(configFile);
    if (lines.empty()) return false;
    const bool replaced = ReplacePasswordLine(lines, newPassword);
    WriteLinesAtomic(configFile, lines);
    return replaced;
  } catch (const RunnerError&) {
    // The file keeps its old content (the writer replaces it only when complete), so nothing was replaced.
    DebugLog(ctx, "   Can not open file.", kNoValue);
    return false;
  }
}

}  // namespace runner
