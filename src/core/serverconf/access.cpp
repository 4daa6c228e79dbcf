#include "core/serverconf/access.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/config/layout.h"
#include "core/config/settings.h"
#include "core/error.h"
#include "core/output/output.h"
#include "core/serverconf/templates.h"
#include "core/services/command_runner.h"
#include "core/services/commands.h"
#include "core/util/lines.h"

namespace runner {

namespace {

// Digits first, then lower and upper case letters; with uniform draws the order does not matter.
constexpr std::string_view kPasswordAlphabet =
    "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The access file inside a product's web root; the same relative form on every platform, because
// FixConfigFile works on forward-slash paths anyway.
constexpr const char* kWebRootAccessFile = "www/.qnaccess";

// The password tool adds to an existing file only, so the file is emptied first (its folder may not
// exist in a fresh runtime).
void EmptyPasswordFile(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw RunnerError("Cannot create the folder \"" + folder.string() + "\": " + ec.message());
  }
  WriteFileAtomic(path, "");
}

// The password reaches the tool on standard input: a command line is readable by every local user.
void AddAccount(Context& ctx) {
  const std::string& password = ctx.UserConfiguration.ApacheAuthPassword;
  ExecuteCommands(ctx, HtpasswdCommand(ctx, ctx.UserConfiguration.ApacheAuthAccount), false, true, {password},
                  password);
}

void WriteAccessFiles(Context& ctx) {
  const ApacheConfigRecord& apache = ctx.ApacheConfig;
  const std::string& templates = apache.AccessTemplateDir;
  FixConfigFile(ctx, templates + "adminer.qnaccess", apache.AdminerDir + ".qnaccess");
  FixConfigFile(ctx, templates + "htdocs.qnaccess", apache.HtdocsDir + ".qnaccess");
  const ProductSystemConfig& product = ctx.ProductConfig;
  if (product.Id != kAllProducts) {
    FixConfigFile(ctx, templates + "default.qnaccess", product.Dir + kWebRootAccessFile);
    if (!product.ProDir.empty()) {
      FixConfigFile(ctx, templates + "pro.qnaccess", product.ProDir + kWebRootAccessFile);
    }
    return;
  }
  for (const char* id : {"quarno", "paldor", "vostrel"}) {
    FixConfigFile(ctx, templates + id + ".qnaccess", BundleRecord(ctx, id).Dir + kWebRootAccessFile);
  }
}

}  // namespace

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
  // An access file that demands the account while the password file is empty locks every site out,
  // also when the process ends in between: the sites open before the account goes, and demand it
  // only once it is in the file.
  const bool enabled = ctx.UserConfiguration.EnableApacheAuth;
  if (!enabled) WriteAccessFiles(ctx);
  EmptyPasswordFile(ctx.ApacheConfig.PasswordFile);
  if (enabled) {
    AddAccount(ctx);
    WriteAccessFiles(ctx);
  }
  if (ctx.onAuthInfoChanged) ctx.onAuthInfoChanged();
}

// Saved at once with the files: held back until close, any other process making the files from the
// settings file meanwhile would turn the protection back.
void SetApacheAuthEnabled(Context& ctx, bool enabled) {
  RuntimeLock lock(ctx);
  ctx.UserConfiguration.EnableApacheAuth = enabled;
  SaveConfig(ctx, false);
  ApplyApacheAuth(ctx);
}

bool ChangeApacheAuthAccount(Context& ctx, const std::string& account, const std::string& password) {
  if (account.empty() || password.empty()) {
    ctx.sv.prompter->ShowMessage(Lang(ctx, "message/accountAndPasswordRequired", "用户名或密码不能为空。"));
    return false;
  }
  RuntimeLock lock(ctx);  // the saved account and the files it makes, with nobody in between
  ctx.UserConfiguration.ApacheAuthAccount = account;
  ctx.UserConfiguration.ApacheAuthPassword = password;
  SaveConfig(ctx, false);
  ApplyApacheAuth(ctx);
  return true;
}

std::string CopyAuthPassword(Context& ctx) {
  ctx.sv.shell->CopyText(ctx.UserConfiguration.ApacheAuthPassword);
  return Lang(ctx, "ui/copied", "已复制");
}

}  // namespace runner
