#include "core/dbpassword/mysql_password.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/access/access.h"
#include "core/base/lines.h"
#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/config/my_php.h"
#include "core/config/settings.h"
#include "core/dbpassword/mysql_client.h"
#include "core/i18n/catalog.h"
#include "core/services/service_query.h"
#include "core/util/error.h"
#include "core/util/text.h"
#include "platform/files.h"
#include "sys/base64.h"

namespace runner {

namespace {

// The file the product itself reads its password from.
const std::string& PasswordSourceFile(const Context& ctx) {
  return ctx.ProductConfig.Id == kAllProducts ? ctx.QuarnoConfig.MyConfigFile
                                              : ctx.ProductConfig.MyConfigFile;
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
  SetMyPhpPassword(lines, newPassword);
  std::optional<PendingFile> file = PrepareFile(path, JoinLines(lines));
  if (!file) return std::nullopt;
  return PreparedConfig{std::move(*file), std::move(oldBytes)};
}

// Puts the prepared files in place, in order; on a failure the ones already replaced get their old
// content back. The error of the failure, with those of the set-back, or nullopt when all are in.
std::optional<std::string> CommitConfigs(std::vector<PreparedConfig>& prepared) {
  std::size_t committed = 0;
  try {
    for (; committed < prepared.size(); ++committed) prepared[committed].file.Commit();
    return std::nullopt;
  } catch (const RunnerError& e) {
    std::string reason = e.what();
    for (std::size_t i = 0; i < committed; ++i) {
      try {
        WriteFileAtomic(prepared[i].file.Path(), prepared[i].oldBytes);
      } catch (const RunnerError& restore) {
        reason += "\n" + std::string(restore.what());
      }
    }
    return reason;
  }
}

// --- The record of a change under way --------------------------------------------------------------
//
// Written before the server hears of a change and removed once server and product agree again: a
// process killed in between leaves it for the next command or start-up, which asks the server which
// password it takes and makes the product's files follow. The passwords in it are protected as the
// access password in the settings is; the file itself is readable by its owner alone.

struct PendingChange {
  std::vector<std::string> files;  // the product's files that take the password
  std::string password;            // the new one
  std::string oldPassword;         // the one the product had
};

std::string PendingChangeFile(const Context& ctx) {
  return ctx.OsEnvironment.RunnerLocation + "db-password.pending";
}

std::string RecordError(const Context& ctx, const std::string& reason) {
  return "The record of the unfinished database password change \"" + PendingChangeFile(ctx) + "\" " + reason;
}

void WritePendingChange(Context& ctx, const PendingChange& change) {
  nlohmann::ordered_json record = {
      {"files", change.files},
      {"password", Base64Encode(ctx.sv.protector->Protect(change.password))},
      {"oldPassword", Base64Encode(ctx.sv.protector->Protect(change.oldPassword))}};
  WriteFileAtomic(PendingChangeFile(ctx), record.dump(), files::Access::OwnerOnly);
}

std::string OpenProtected(Context& ctx, const nlohmann::ordered_json& record, const char* member) {
  const auto it = record.find(member);
  if (it == record.end() || !it->is_string())
    throw RunnerError(RecordError(ctx, "has no \"" + std::string(member) + "\"."));
  std::optional<std::string> blob = Base64Decode(it->get<std::string>());
  std::optional<std::string> plain = blob ? ctx.sv.protector->Unprotect(*blob) : std::nullopt;
  if (!plain) {
    throw RunnerError(RecordError(ctx, "cannot be opened: it needs " + ctx.sv.protector->KeyDescription() +
                                           " of the user who wrote it."));
  }
  return *plain;
}

// nullopt when there is no record. Throws RunnerError naming the record when it cannot be read.
std::optional<PendingChange> ReadPendingChange(Context& ctx) {
  const std::string path = PendingChangeFile(ctx);
  if (!files::RegularFile(path)) return std::nullopt;
  nlohmann::ordered_json record;
  try {
    record = nlohmann::ordered_json::parse(ReadFileBytes(path));
  } catch (const nlohmann::ordered_json::exception& e) {
    throw RunnerError(RecordError(ctx, "is not valid: " + std::string(e.what())));
  }
  PendingChange change;
  const auto files = record.find("files");
  if (!record.is_object() || files == record.end() || !files->is_array()) {
    throw RunnerError(RecordError(ctx, "names no files."));
  }
  for (const auto& file : *files) {
    if (file.is_string()) change.files.push_back(file.get<std::string>());
  }
  change.password = OpenProtected(ctx, record, "password");
  change.oldPassword = OpenProtected(ctx, record, "oldPassword");
  return change;
}

void RemovePendingChange(const Context& ctx) { files::Remove(PendingChangeFile(ctx)); }

// Writes password into every file of the change; the errors of those that could not take it.
std::string WriteChangeFiles(const PendingChange& change, const std::string& password) {
  std::string errors;
  for (const std::string& file : change.files) {
    try {
      if (std::optional<PreparedConfig> ready = PrepareConfig(file, password)) ready->file.Commit();
    } catch (const RunnerError& e) {
      errors += (errors.empty() ? "" : "\n") + std::string(e.what());
    }
  }
  return errors;
}

// What a killed change left beside the files it writes, each holding a password: the client's
// option file in the runner folder and the copies of my.php. Only those of ended processes go, so
// nothing is written while nothing was left.
void RemoveLeftCopies(const Context& ctx) {
  std::set<std::string> folders = {files::FolderOf(ctx.OsEnvironment.RunnerLocation + "client.cnf")};
  for (const std::string& file : ProductMyConfigFiles(ctx, kBundleListOrder))
    folders.insert(files::FolderOf(file));
  for (const std::string& folder : folders) RemoveStaleTemporaries(folder);
}

}  // namespace

// The server is asked first with the new password, then with the old one; the one it takes is given
// to every account again (a client cut short may have changed some of them) and to the product's files.
bool RecoverMySqlPasswordChange(Context& ctx) {
  RemoveLeftCopies(ctx);
  if (!files::RegularFile(PendingChangeFile(ctx))) return true;  // the usual case: nothing written
  RuntimeLock lock(ctx);
  std::optional<PendingChange> change;
  try {
    change = ReadPendingChange(ctx);
  } catch (const RunnerError& e) {
    AppendOutputLine(ctx, LangFormat(ctx, "message/mySqlPasswordChangeStuck",
                                     "上次中断的数据库密码更改无法完成：%s", {std::string(e.what())}));
    return false;
  }
  if (!change) return true;  // another process settled it meanwhile
  if (GetServiceStatus(ctx, ctx.MysqlConfig.ServiceName) != kStatusRunning) {
    AppendOutputLine(ctx, Lang(ctx, "message/mySqlPasswordChangeWaits",
                               "上次中断的数据库密码更改还没有完成，MySql 服务器运行后会完成。"));
    return false;
  }
  const std::vector<std::string> masked = PasswordMasks({change->password, change->oldPassword});
  std::optional<std::string> taken;
  for (const std::string* candidate : {&change->password, &change->oldPassword}) {
    if (!ProveServerPassword(ctx, *candidate, masked)) {
      taken = *candidate;
      break;
    }
  }
  if (!taken) {
    const std::string line =
        LangFormat(ctx, "message/mySqlPasswordChangeNeither",
                   "上次中断的数据库密码更改无法完成：服务器既不接受新密码也不接受原密码，记录保留在 %s。",
                   {PendingChangeFile(ctx)});
    AppendOutputLine(ctx, line);
    return false;
  }
  const std::string errors = WriteChangeFiles(*change, *taken);
  const ServerAccounts listed = ListServerAccounts(ctx, *taken, masked);
  if (!listed.error) AlterServerAccounts(ctx, *taken, listed.accounts, *taken, masked);
  if (!errors.empty()) {
    AppendOutputLine(ctx, LangFormat(ctx, "message/mySqlPasswordChangeStuck",
                                     "上次中断的数据库密码更改无法完成：%s", {errors}));
    return false;
  }
  RemovePendingChange(ctx);
  if (*taken == change->password) {
    AppendOutputLine(ctx, Lang(ctx, "message/mySqlPasswordChangeFinished",
                               "上次中断的数据库密码更改已完成：产品已使用服务器的新密码。"));
  } else {
    AppendOutputLine(ctx, Lang(ctx, "message/mySqlPasswordChangeUndone",
                               "上次中断的数据库密码更改已撤销：服务器和产品仍使用原来的密码。"));
  }
  return true;
}

std::optional<std::string> PendingMySqlPasswordChange(const Context& ctx) {
  if (!files::RegularFile(PendingChangeFile(ctx))) return std::nullopt;
  return LangFormat(
      ctx, "message/mySqlPasswordChangeLeft",
      "上次中断的数据库密码更改还没有完成（记录在 %s）。MySql 服务器运行时，下一个会写入的命令（例如 "
      "runnerctl db-password --check）会完成它。",
      {PendingChangeFile(ctx)});
}

// A password the user chose in an input box. One the next start would call weak is refused with the
// reason before anything runs (an empty one would also leave the root account open to every local
// program). A change that took is said on the message panel (the password itself never), and the
// user may copy the new password once, as the access password can be copied.
bool ApplyChosenMySqlPassword(Context& ctx, const std::string& password) {
  const std::string weak = WeakMySqlPasswordReason(ctx, password);
  if (!weak.empty()) {
    ctx.sv.prompter->ShowMessage(weak);
    return false;
  }
  if (!ChangeMySqlPassword(ctx, password)) return false;
  AppendOutputLine(ctx, Lang(ctx, "message/changeMySqlPasswordSuccess", "数据库密码已更改。"));
  if (ctx.sv.prompter->OfferCopy(Lang(ctx, "message/changeMySqlPasswordCopy",
                                      "数据库密码已更改。点击“复制密码”可以把新密码复制到剪贴板。"),
                                 CopyLinkText(ctx))) {
    ctx.sv.shell->CopyText(password);
  }
  return true;
}

std::string GetMySqlPassword(Context& ctx) {
  std::vector<std::string> lines;
  try {
    lines = ReadLines(PasswordSourceFile(ctx));
  } catch (const RunnerError&) {
    DebugLog(ctx, "   Can not open file.", kNoValue);
    return "";
  }
  std::optional<std::string> password = MyPhpPassword(lines);
  if (!password) return "";
  DebugLog(ctx, "> GetMySqlPassword", std::string("password:") + kMask);
  return std::move(*password);
}

std::string WeakMySqlPasswordReason(const Context& ctx, const std::string& password) {
  if (password.empty()) {
    return Lang(ctx, "message/emptyMySqlPassword", "数据库密码不能为空，密码没有更改。");
  }
  if (password.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
    return Lang(ctx, "message/blankMySqlPassword", "数据库密码不能只由空白字符组成，密码没有更改。");
  }
  if (password == ReadIni(ctx, "mysql/defaultpassword", kDefaultMysqlPassword)) {
    return Lang(ctx, "message/defaultMySqlPassword", "数据库密码不能使用产品自带的默认密码，密码没有更改。");
  }
  // Eight characters at least: the root account of a server that other computers may reach is not
  // left to a guess of a few letters.
  if (password.size() < kMinMySqlPasswordLength) {
    return LangFormat(ctx, "message/shortMySqlPassword", "数据库密码至少需要 %s 个字符，密码没有更改。",
                      {std::to_string(kMinMySqlPasswordLength)});
  }
  return {};
}

bool IsWeakMySqlPassword(const Context& ctx, const std::string& password) {
  return !WeakMySqlPasswordReason(ctx, password).empty();
}

bool MySqlPasswordIsWeak(Context& ctx) { return IsWeakMySqlPassword(ctx, GetMySqlPassword(ctx)); }

namespace {

// Offers suggestion in place of the weak password; true when the user took a password and it was set.
bool OfferNewMySqlPassword(Context& ctx, const std::string& suggestion) {
  std::optional<std::string> chosen = ctx.sv.prompter->AskCheckedText(
      Lang(ctx, "message/changeMySqlPassword", "更改数据库密码"),
      Lang(ctx, "message/changeMySqlPasswordTip",
           "当前数据库密码太弱，继续使用旧的密码存在安全风险，建议立即修改密码为:"),
      suggestion, Typing::Shown,
      [&ctx](const std::string& value) { return WeakMySqlPasswordReason(ctx, value); });
  return chosen.has_value() && ApplyChosenMySqlPassword(ctx, *chosen);
}

}  // namespace

bool CheckWeakMySqlPassword(Context& ctx) {
  const bool weak = MySqlPasswordIsWeak(ctx);
  const std::string suggestion = RandomPassword(ctx, 10);
  return weak && OfferNewMySqlPassword(ctx, suggestion);
}

bool ConfirmMySqlPassword(Context& ctx) {
  std::optional<std::string> typed = ctx.sv.prompter->AskCheckedText(
      Lang(ctx, "message/changeMySqlPassword", "更改数据库密码"),
      Lang(ctx, "message/confirmMySqlPasswordTip", "请输入新密码:"), "", Typing::Masked,
      [&ctx](const std::string& value) { return WeakMySqlPasswordReason(ctx, value); });
  return typed.has_value() && ApplyChosenMySqlPassword(ctx, *typed);
}

namespace {

// A change under way: its record, the product's files made ready, the passwords as the logs mask them.
struct ChangeUnderWay {
  PendingChange change;
  std::vector<PreparedConfig> prepared;
  std::vector<std::string> masked;
};

// The product's files are made ready first, and the change is recorded: a disk that cannot take them
// leaves server and product as they were (nullopt, with the refusal).
std::optional<ChangeUnderWay> PrepareChange(Context& ctx, const std::string& newPassword,
                                            const std::string& oldPassword, std::string& refusal) {
  const std::string mask = kMask;
  ChangeUnderWay run{{ProductMyConfigFiles(ctx, kBundleListOrder), newPassword, oldPassword}, {}, {}};
  try {
    for (const std::string& file : run.change.files) {
      DebugLog(ctx, "> UpdateMySqlPassword", "password:" + mask + ", configFile: " + file);
      if (std::optional<PreparedConfig> ready = PrepareConfig(file, newPassword)) {
        run.prepared.push_back(std::move(*ready));
      }
    }
    WritePendingChange(ctx, run.change);
  } catch (const RunnerError& e) {
    DebugLog(ctx, "   Can not open file.", kNoValue);
    refusal = LangFormat(ctx, "message/changeMySqlPasswordNotChanged",
                         "更改数据库密码失败，数据库密码没有更改：%s", {std::string(e.what())});
    return std::nullopt;
  }
  run.masked = PasswordMasks({newPassword, oldPassword});
  return run;
}

// The accounts whose password changes, asked for with the old password. When the server cannot be
// asked it heard nothing, and the record goes (nullopt, with the refusal; a client that could not be
// run at all throws).
std::optional<std::vector<std::string>> AccountsToChange(Context& ctx, const ChangeUnderWay& run,
                                                         std::string& refusal) {
  ServerAccounts listed;
  try {
    listed = ListServerAccounts(ctx, run.change.oldPassword, run.masked);
  } catch (const RunnerError&) {
    RemovePendingChange(ctx);  // the server heard nothing
    throw;
  }
  if (listed.error) {
    RemovePendingChange(ctx);
    DebugLog(ctx, "  Change MySql Password fail", kNoValue);
    refusal = Lang(ctx, "message/changeMySqlPasswordFail", "更改数据库密码失败。") + *listed.error;
    return std::nullopt;
  }
  return std::move(listed.accounts);
}

// The product's files take the new password right after the server's accounts. When one cannot (those
// replaced already have their old content back), the server gets the old password again, and the
// record goes once it has: false, with the refusal.
bool CommitProductFiles(Context& ctx, ChangeUnderWay& run, std::string& refusal) {
  std::optional<std::string> reason = CommitConfigs(run.prepared);
  if (!reason) return true;
  DebugLog(ctx, "   Can not open file.", kNoValue);
  std::optional<std::string> undone;
  try {
    undone = SetServerPassword(ctx, run.change.password, run.change.oldPassword, run.masked);
  } catch (const RunnerError& failed) {
    undone = failed.what();
  }
  if (undone) {
    refusal = LangFormat(ctx, "message/changeMySqlPasswordNotRestored",
                         "更改数据库密码失败，而且无法恢复原来的数据库密码：%s", {*reason + "\n" + *undone});
  } else {
    RemovePendingChange(ctx);
    refusal = LangFormat(ctx, "message/changeMySqlPasswordRestored",
                         "更改数据库密码失败，已恢复原来的数据库密码：%s", {*reason});
  }
  return false;
}

// Whether the product's files had taken the new password when the server refused it.
enum class ProductFiles { Untouched, Committed };

// The server did not take the new password (error). When it still takes the old one, the product gets
// its files back (when they had taken the new one) and nothing has changed; otherwise the record stays
// for the next command to settle.
void RefuseUntaken(Context& ctx, const ChangeUnderWay& run, ProductFiles productFiles,
                   const std::string& error, std::string& refusal) {
  DebugLog(ctx, "  Change MySql Password fail", kNoValue);
  if (!ProveServerPassword(ctx, run.change.oldPassword, run.masked)) {
    if (productFiles == ProductFiles::Committed) {
      for (const PreparedConfig& config : run.prepared) WriteFileAtomic(config.file.Path(), config.oldBytes);
    }
    RemovePendingChange(ctx);
  }
  refusal = Lang(ctx, "message/changeMySqlPasswordFail", "更改数据库密码失败。") + error;
}

// ChangeMySqlPassword once the server is known to run, under the runtime's lock, in its phases: an
// earlier change settled, the files made ready and the change recorded, the accounts listed, changed,
// the files put in place, the new password proven. refusal gets the message of a change that did not
// take.
bool ChangeLocked(Context& ctx, const std::string& newPassword, std::string& refusal) {
  const std::string mask = kMask;
  // A change that a killed process left is settled first: its record is the only copy of a
  // password the server may hold.
  if (!RecoverMySqlPasswordChange(ctx)) {
    refusal =
        Lang(ctx, "message/changeMySqlPasswordPending", "更改数据库密码失败：上次中断的更改还没有完成。");
    return false;
  }
  const std::string oldPassword = GetMySqlPassword(ctx);
  DebugLog(ctx, "> ChangeMySqlPassword", "password:" + mask + ", oldPassword: " + mask);
  if (oldPassword == newPassword) {
    DebugLog(ctx, "  Change mySql password faild, because new password is the same as old password.",
             kNoValue);
    return false;
  }
  std::optional<ChangeUnderWay> run = PrepareChange(ctx, newPassword, oldPassword, refusal);
  if (!run) return false;
  const std::optional<std::vector<std::string>> accounts = AccountsToChange(ctx, *run, refusal);
  if (!accounts) return false;

  // From here the server may hold the new password, and the record stays until the product agrees
  // with it. The product's files follow right after the accounts, before the proof: the moments in
  // which the product is refused are as few as the steps allow.
  if (std::optional<std::string> error =
          AlterServerAccounts(ctx, oldPassword, *accounts, newPassword, run->masked)) {
    RefuseUntaken(ctx, *run, ProductFiles::Untouched, *error, refusal);
    return false;
  }
  if (!CommitProductFiles(ctx, *run, refusal)) return false;
  if (std::optional<std::string> error = ProveServerPassword(ctx, newPassword, run->masked)) {
    RefuseUntaken(ctx, *run, ProductFiles::Committed, *error, refusal);
    return false;
  }
  RemovePendingChange(ctx);
  return true;
}

}  // namespace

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
  // One change at a time in the runtime, and no other process rewriting my.php meanwhile; a message
  // box waits for the user only once the lock is free again.
  std::string refusal;
  bool changed = false;
  {
    RuntimeLock lock(ctx);
    changed = ChangeLocked(ctx, newPassword, refusal);
  }
  if (!refusal.empty()) ctx.sv.prompter->ShowMessage(refusal);
  return changed;
}

std::string NewMySqlPasswordPrompt(const Context& ctx) {
  return Lang(ctx, "message/cliNewDbPassword", "新的数据库密码：");
}

bool ApplyTypedMySqlPassword(Context& ctx, const std::optional<std::string>& password) {
  if (!password) {
    ctx.sv.prompter->ShowMessage(Lang(ctx, "message/cliNoNewPassword", "没有输入新密码，未做任何更改。"));
    return false;
  }
  return ApplyChosenMySqlPassword(ctx, *password);
}

bool CheckMySqlPasswordOnRequest(Context& ctx) {
  if (!MySqlPasswordIsWeak(ctx)) {
    ctx.sv.prompter->ShowMessage(Lang(ctx, "message/cliPasswordNotWeak", "数据库密码不是弱密码，无需更改。"));
    return true;
  }
  return OfferNewMySqlPassword(ctx, RandomPassword(ctx, 10));
}

std::vector<std::string> AcceptedPasswordReport(Context& ctx, const std::string& accepted, bool personReads) {
  if (GetMySqlPassword(ctx) != accepted) return {};
  std::string where;
  for (const std::string& file : ProductMyConfigFiles(ctx, kBundleListOrder)) {
    where += (where.empty() ? "" : ", ") + file;
  }
  std::vector<std::string> lines{
      LangFormat(ctx, "message/cliPasswordWrittenTo", "新的数据库密码已写入 %s。", {where})};
  if (personReads)
    lines.push_back(LangFormat(ctx, "message/cliShowNewPassword", "新的数据库密码：%s", {accepted}));
  return lines;
}

}  // namespace runner
