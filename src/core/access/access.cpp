#include "core/access/access.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/lines.h"
#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/config/settings.h"
#include "core/i18n/catalog.h"
#include "core/launch/command_lines.h"
#include "core/launch/command_runner.h"
#include "core/network/network.h"
#include "core/serverconf/templates.h"
#include "core/util/error.h"
#include "core/util/text.h"
#include "platform/files.h"

namespace runner {

namespace {

// Digits first, then lower and upper case letters; with uniform draws the order does not matter.
constexpr std::string_view kPasswordAlphabet =
    "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The access file inside a product's web root; the same relative form on every platform, because
// FixConfigFile works on forward-slash paths anyway.
constexpr const char* kWebRootAccessFile = "www/.qnaccess";

// The longest password the password tool takes (it refuses longer ones and leaves nothing).
constexpr std::size_t kMaxToolPasswordBytes = 255;

// The tool reads the password as one line of its standard input.
bool ToolTakesPassword(const std::string& password) {
  return password.size() <= kMaxToolPasswordBytes &&
         password.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Why ToolTakesPassword refused a password, with the tool's limit.
std::string PasswordTooLongText(const Context& ctx) {
  return LangFormat(ctx, "message/authPasswordTooLong", "访问验证密码不能超过 %d 个字节，也不能包含换行符。",
                    {static_cast<long long>(kMaxToolPasswordBytes)});
}

void CreateFolderOf(const std::string& path) {
  if (files::LastSeparator(path) == std::string::npos) return;
  const std::string folder = files::FolderOf(path);
  const files::FileStatus status = files::CreateFolders(folder);
  if (!status.Ok()) throw RunnerError("Cannot create the folder \"" + folder + "\": " + status.text);
}

// Runs the password tool on file for the account; the password reaches it on standard input, as a
// command line is readable by every local user.
CommandResult RunPasswordTool(Context& ctx, const std::string& file, HtpasswdAction action) {
  const std::string& password = ctx.UserConfiguration.ApacheAuthPassword;
  return ExecuteCommands(ctx, HtpasswdCommand(ctx, file, ctx.UserConfiguration.ApacheAuthAccount, action),
                         Wait::Yes, Window::Hidden, {password}, password);
}

// Whether the file holds this one account alone, with this password. The tool salts every hash, so
// the password is checked by the tool, not by comparing bytes.
bool HoldsAccount(Context& ctx, const std::string& file) {
  std::vector<std::string> lines;
  try {
    lines = ReadLines(file);
  } catch (const RunnerError&) {
    return false;  // a missing file is written below
  }
  if (lines.size() != 1 || !StartsWith(lines[0], ctx.UserConfiguration.ApacheAuthAccount + ":")) return false;
  return RunPasswordTool(ctx, file, HtpasswdAction::Verify).exitCode == 0;
}

// The account in a new password file beside the old one, which is replaced in one step once the tool
// has written it; a tool that fails leaves the old file as it was.
void WritePasswordFile(Context& ctx, const std::string& file) {
  PendingFile pending = PendingFile::ForTool(file);
  const CommandResult result = RunPasswordTool(ctx, pending.TemporaryPath(), HtpasswdAction::Add);
  std::vector<std::string> written;
  try {
    written = ReadLines(pending.TemporaryPath());
  } catch (const RunnerError&) {
  }
  if (result.exitCode != 0 || written.size() != 1 ||
      !StartsWith(written[0], ctx.UserConfiguration.ApacheAuthAccount + ":")) {
    const std::string said = result.lines.empty() ? "" : ": " + std::string(result.lines.front());
    throw RunnerError("The password tool could not write the account into \"" + file + "\" (exit code " +
                      std::to_string(result.exitCode) + ")" + said);
  }
  pending.Commit();
}

// Protection on: the one account; off: an empty file. Either is written only when it changes.
void UpdatePasswordFile(Context& ctx) {
  const std::string& file = ctx.ApacheConfig.PasswordFile;
  CreateFolderOf(file);  // a fresh runtime may not have it
  if (!ctx.UserConfiguration.EnableApacheAuth) {
    WriteFileAtomic(file, "");
    return;
  }
  if (!ToolTakesPassword(ctx.UserConfiguration.ApacheAuthPassword)) {
    throw RunnerError(PasswordTooLongText(ctx));
  }
  if (!HoldsAccount(ctx, file)) WritePasswordFile(ctx, file);
}

void WriteAccessFiles(Context& ctx) {
  for (const auto& [source, destination] : AccessFiles(ctx)) FixConfigFile(ctx, source, destination);
}

// How the files stand against the settings, as far as reading them tells: in force when every access
// file is what its template makes of the settings and the password file is empty (off) or holds one
// line of the account (on; only the tool could check its password).
enum class AccessFilesState { InForce, Missing, Different };

AccessFilesState ReadAccessFilesState(Context& ctx) {
  bool missing = false;
  bool different = false;
  const auto compare = [&](const std::string& path, auto&& agrees) {
    if (!files::RegularFile(path)) {
      missing = true;
      return;
    }
    try {
      if (!agrees(ReadFileBytes(path))) different = true;
    } catch (const RunnerError&) {
      different = true;
    }
  };
  try {
    for (const auto& [source, destination] : AccessFiles(ctx)) {
      const std::string expected = FilledTemplate(ctx, source);
      compare(ToForwardSlashes(destination), [&](const std::string& bytes) { return bytes == expected; });
    }
  } catch (const RunnerError&) {
    return AccessFilesState::Different;  // a template that cannot be read: ApplyApacheAuth reports it
  }
  const UserConfigurationRecord& user = ctx.UserConfiguration;
  compare(ctx.ApacheConfig.PasswordFile, [&](const std::string& bytes) {
    const std::vector<std::string> lines = SplitLines(bytes);
    if (!user.EnableApacheAuth) return lines.empty();
    return lines.size() == 1 && StartsWith(lines[0], user.ApacheAuthAccount + ":");
  });
  if (different) return AccessFilesState::Different;
  return missing ? AccessFilesState::Missing : AccessFilesState::InForce;
}

}  // namespace

namespace {

// Whether any access file is what its template makes of protection on, whatever the settings say.
bool AnyAccessFileProtects(Context& ctx) {
  bool& enabled = ctx.UserConfiguration.EnableApacheAuth;
  const bool saved = enabled;
  enabled = true;
  bool protects = false;
  try {
    for (const auto& [source, destination] : AccessFiles(ctx)) {
      const std::string path = ToForwardSlashes(destination);
      if (files::RegularFile(path) && ReadFileBytes(path) == FilledTemplate(ctx, source)) protects = true;
    }
  } catch (const RunnerError&) {
    // A template or a file that cannot be read protects nothing that can be told.
  }
  enabled = saved;
  return protects;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> AccessFiles(const Context& ctx) {
  const ApacheConfigRecord& apache = ctx.ApacheConfig;
  const std::string& templates = apache.AccessTemplateDir;
  std::vector<std::pair<std::string, std::string>> files = {
      {templates + "adminer.qnaccess", apache.AdminerDir + ".qnaccess"},
      {templates + "htdocs.qnaccess", apache.HtdocsDir + ".qnaccess"}};
  const ProductSystemConfig& product = ctx.ProductConfig;
  if (product.Id != kAllProducts) {
    files.emplace_back(templates + "default.qnaccess", product.Dir + kWebRootAccessFile);
    if (!product.ProDir.empty()) {
      files.emplace_back(templates + "pro.qnaccess", product.ProDir + kWebRootAccessFile);
    }
    return files;
  }
  for (const std::string& id : kBundleListOrder) {
    files.emplace_back(templates + id + ".qnaccess", BundleRecord(ctx, id).Dir + kWebRootAccessFile);
  }
  return files;
}

std::string RandomPassword(Context& ctx, int n) {
  std::string password;
  for (int i = 0; i <= n; ++i) {
    password +=
        kPasswordAlphabet[ctx.sv.random->Uniform(static_cast<std::uint32_t>(kPasswordAlphabet.size()))];
  }
  return password;
}

void ApplyApacheAuth(Context& ctx) {
  // Another process may have saved other settings since ours were read; the files follow the file.
  RuntimeLock lock(ctx);
  RefreshConfig(ctx);
  // The sites open before the account goes, and demand it only once it is in the password file, so
  // no moment (and no process ended in between) locks every site out.
  const bool enabled = ctx.UserConfiguration.EnableApacheAuth;
  if (!enabled) WriteAccessFiles(ctx);
  UpdatePasswordFile(ctx);
  if (enabled) WriteAccessFiles(ctx);
  ctx.authInfoChanged();
}

bool RepairApacheAuth(Context& ctx) {
  if (ReadAccessFilesState(ctx) == AccessFilesState::InForce) return false;  // the usual case
  // Looked at again under the lock: another process may be changing the protection right now.
  RuntimeLock lock(ctx);
  RefreshConfig(ctx);
  const AccessFilesState state = ReadAccessFilesState(ctx);
  if (state == AccessFilesState::InForce) return false;
  // Settings that say off beside files that still demand the account: a switch off that was cut
  // short, a switch on that was, or a hand edit of the settings. In doubt the sites stay protected,
  // and the settings say so.
  if (state == AccessFilesState::Different && !ctx.UserConfiguration.EnableApacheAuth &&
      AnyAccessFileProtects(ctx)) {
    SetApacheAuthEnabled(ctx, true);
    AppendOutputLine(
        ctx, Lang(ctx, "message/authKeptOn",
                  "访问验证设置为关闭，但访问文件仍要求登录：已保持访问验证开启。如要关闭，请再关闭一次。"));
    return true;
  }
  ApplyApacheAuth(ctx);
  // Files that were not there yet (a new runtime) are simply made.
  if (state == AccessFilesState::Different) {
    AppendOutputLine(ctx, Lang(ctx, "message/authRepaired", "访问验证文件与设置不一致，已按设置重新生成。"));
  }
  return true;
}

std::optional<std::string> AccessFilesDisagreement(Context& ctx) {
  if (ReadAccessFilesState(ctx) == AccessFilesState::InForce) return std::nullopt;
  if (ctx.UserConfiguration.EnableApacheAuth) {
    return Lang(
        ctx, "message/authDiffersOn",
        "访问验证已开启，但访问文件或密码文件与设置不一致，网站可能没有按设置要求登录。运行 runnerctl "
        "auth on 按设置重新生成。");
  }
  if (AnyAccessFileProtects(ctx)) {
    return Lang(
        ctx, "message/authDiffersProtected",
        "访问验证设置为关闭，但访问文件仍要求登录。下一个会写入的命令会保持访问验证开启；要关闭请运行 "
        "runnerctl auth off。");
  }
  return Lang(
      ctx, "message/authDiffersOff",
      "访问验证设置为关闭，但访问文件或密码文件与设置不一致。运行 runnerctl auth off 按设置重新生成。");
}

// Saved at once with the files: held back until close, any other process making the files from the
// settings file meanwhile would turn the protection back. The settings never claim more than the
// files enforce, also when the process ends between the two: protection is recorded as on only once
// the files demand the account, and as off before they stop demanding it.
bool SetApacheAuthEnabled(Context& ctx, bool enabled) {
  RuntimeLock lock(ctx);
  if (const std::string refusal = AuthRefusal(ctx, enabled); !refusal.empty()) {
    ctx.sv.prompter->ShowMessage(refusal);
    ctx.authInfoChanged();  // the box goes back to the setting
    return false;
  }
  ctx.UserConfiguration.EnableApacheAuth = enabled;
  if (!enabled) SaveConfig(ctx, AfterSave::KeepOpen);
  ApplyApacheAuth(ctx);
  if (enabled) SaveConfig(ctx, AfterSave::KeepOpen);
  return true;
}

bool ChangeApacheAuthAccount(Context& ctx, const std::string& account, const std::string& password) {
  if (account.empty() || password.empty()) {
    ctx.sv.prompter->ShowMessage(Lang(ctx, "message/accountAndPasswordRequired", "用户名或密码不能为空。"));
    return false;
  }
  if (!ToolTakesPassword(password)) {
    ctx.sv.prompter->ShowMessage(PasswordTooLongText(ctx));
    return false;
  }
  RuntimeLock lock(ctx);  // the saved account and the files it makes, with nobody in between
  ctx.UserConfiguration.ApacheAuthAccount = account;
  ctx.UserConfiguration.ApacheAuthPassword = password;
  SaveConfig(ctx, AfterSave::KeepOpen);
  ApplyApacheAuth(ctx);
  return true;
}

std::string CopyAuthPassword(Context& ctx) {
  ctx.sv.shell->CopyText(ctx.UserConfiguration.ApacheAuthPassword);
  return Lang(ctx, "ui/copied", "已复制");
}

std::string AuthPasswordPrompt(const Context& ctx, const std::string& account) {
  return LangFormat(ctx, "message/cliAccountPassword", "%s 的密码：", {account});
}

}  // namespace runner
