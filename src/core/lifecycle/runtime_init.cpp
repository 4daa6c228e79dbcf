#include "core/lifecycle/runtime_init.h"

#include <optional>
#include <set>
#include <vector>

#include "core/access/access.h"
#include "core/base/lines.h"
#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/config/settings.h"
#include "core/dbpassword/mysql_password.h"
#include "core/i18n/catalog.h"
#include "core/launch/command_lines.h"
#include "core/launch/command_runner.h"
#include "core/ports/port_rewrite.h"
#include "core/ports/port_rules.h"
#include "core/services/service_query.h"
#include "core/util/error.h"
#include "core/util/text.h"
#include "platform/files.h"

namespace runner {

namespace {

void ReportVersion(Context& ctx, const std::string& name, const std::string& version) {
  AppendOutputLine(ctx, LangFormat(ctx, "message/version", "%s版本：%s", {name, version}));
}

// Service states come from the system, not from config.ini.
void FillServerState(Context& ctx) {
  for (const ServerEntry& server : ctx.servers) {
    ServerConfigRecord& record = ServerConfig(ctx, server.role);
    record.Status = GetServiceStatus(ctx, record.ServiceName);
  }
}

// The products whose versions are reported, in the order they are reported.
std::vector<ProductSystemConfig*> ReportedProducts(Context& ctx) {
  if (ctx.ProductConfig.Id != kAllProducts) return {&ctx.ProductConfig};
  std::vector<ProductSystemConfig*> products;
  for (const std::string& id : kBundleListOrder) {
    products.push_back(&BundleRecord(ctx, id));
  }
  return products;
}

// The VERSION files are read before anything is written, so a missing product stops the start-up
// with the runtime untouched.
void ReadProductVersions(Context& ctx) {
  if (ctx.ProductConfig.Id != kAllProducts) {
    ctx.ProductConfig.Version = ReadFirstLine(ctx.ProductConfig.VersionFile);
    return;
  }
  for (const std::string& id : kBundleFillOrder) {
    ProductSystemConfig& product = BundleRecord(ctx, id);
    product.Version = ReadFirstLine(product.VersionFile);
  }
}

// What an interrupted write left beside the files this program writes: copies that may hold secrets.
void RemoveStaleCopies(const Context& ctx) {
  std::vector<std::string> files = {ctx.OsEnvironment.UserConfigFile, ctx.ApacheConfig.PasswordFile};
  // Every server's files made from templates (php.ini among MySQL's: it names MySQL's port).
  for (const ServerEntry& server : ctx.servers) {
    for (const ServerFile& file : server.portFiles(ctx)) files.push_back(file.path);
  }
  for (const auto& [source, destination] : AccessFiles(ctx)) files.push_back(destination);
  for (const std::string& file : ProductMyConfigFiles(ctx, kBundleListOrder)) {
    files.push_back(file);
  }
  std::set<std::string> folders;
  for (const std::string& file : files) {
    folders.insert(files::FolderOf(file));
  }
  for (const std::string& folder : folders) RemoveStaleTemporaries(folder);
}

// Under the lock, so of two first runs at once only one makes the password.
void CompleteAccount(Context& ctx) {
  RuntimeLock lock(ctx);
  RefreshConfig(ctx);
  UserConfigurationRecord& user = ctx.UserConfiguration;
  if (user.ApacheAuthAccount.empty()) user.ApacheAuthAccount = ctx.ProductConfig.Id;
  if (user.ApacheAuthPassword.empty()) {
    user.ApacheAuthPassword = RandomPassword(ctx, 10);
    SaveConfig(ctx, AfterSave::KeepOpen);
  }
}

}  // namespace

std::string ReadFirstLine(const std::string& path) {
  std::vector<std::string> lines = ReadLines(path);
  return lines.empty() ? "" : lines.front();
}

std::string GetServerVersion(Context& ctx, const std::string& name, const std::string& command,
                             const CommandResult& answer) {
  if (answer.lines.empty()) throw RunnerError("The version command printed nothing: " + command);
  std::string version(answer.lines.front());
  ReportVersion(ctx, name, version);
  return version;
}

void FillServerVersions(Context& ctx) {
  // The programs do not depend on each other: they are asked at the same time and answer in this
  // order, PHP and then the servers.
  std::vector<std::pair<std::string, std::string*>> servers{{"php", &ctx.PhpConfig.Version}};
  for (const ServerEntry& server : ctx.servers)
    servers.emplace_back(server.key, &ServerConfig(ctx, server.role).Version);
  std::vector<std::string> commands;
  for (const auto& [name, version] : servers) commands.push_back(VersionCommand(ctx, name));
  const std::vector<CommandResult> answers =
      ExecuteCommandsTogether(ctx, commands, Wait::Yes, Window::Hidden);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    *servers[i].second = GetServerVersion(ctx, servers[i].first, commands[i], answers[i]);
  }
}

PhpExtensionList GetPhpExtensions(Context& ctx) {
  const std::string command = PhpExtensionsCommand(ctx);
  const CommandResult answer = ExecuteCommands(ctx, command, Wait::Yes, Window::Hidden);
  PhpExtensionList list;
  std::set<std::string> seen;
  for (std::string_view line : answer.lines) {
    const std::string name = TrimControl(line);
    // Section headers ("[PHP Modules]", "[Zend Modules]") and the blank lines between them.
    if (name.empty() || name.front() == '[') continue;
    if (seen.insert(name).second) list.names.push_back(name);
  }
  if (answer.exitCode != 0 || list.names.empty()) {
    list.names.clear();
    list.error = command + " failed (exit code " + std::to_string(answer.exitCode) + ")" +
                 (answer.lines.empty() ? "" : ": " + std::string(answer.lines.front()));
  }
  return list;
}

void OpenRuntimeLayout(Context& ctx) {
  FillServerPaths(ctx);
  FillServerState(ctx);
  FillProductPaths(ctx);
  ReadProductVersions(ctx);
  // A server that runs listens where its start put it, whatever was saved since: the files made now
  // keep that port (the product's my.php included) until the next start applies the saved one.
  SettlePortsInUse(ctx, PortsFor::Look);
}

namespace {

void ReportVersions(Context& ctx) {
  FillServerVersions(ctx);
  for (const ProductSystemConfig* product : ReportedProducts(ctx)) {
    ReportVersion(ctx, product->Title, product->Version);
  }
}

void ReportLocation(Context& ctx) {
  AppendOutputLine(ctx, "");
  AppendOutputLine(ctx,
                   LangFormat(ctx, "message/currentLocation", "当前目录：%s", {ctx.OsEnvironment.Location}));
}

}  // namespace

void InitRuntimeLayout(Context& ctx) {
  OpenRuntimeLayout(ctx);
  RemoveStaleCopies(ctx);
  FixConfigFiles(ctx);
  ReportVersions(ctx);
  CompleteAccount(ctx);
  if (!RepairApacheAuth(ctx)) ApplyApacheAuth(ctx);
  RecoverMySqlPasswordChange(ctx);
  ReportLocation(ctx);
}

void OpenRuntimeReadOnly(Context& ctx) {
  OpenRuntimeLayout(ctx);
  ReportVersions(ctx);
  // What a killed process left unfinished, or a hand edit, is said in one line and left to the next
  // command that writes. A runtime whose account was never completed has not been prepared yet: its
  // missing files are no news.
  const UserConfigurationRecord& user = ctx.UserConfiguration;
  if (!user.ApacheAuthAccount.empty() && !user.ApacheAuthPassword.empty()) {
    if (const std::optional<std::string> differs = AccessFilesDisagreement(ctx))
      AppendOutputLine(ctx, *differs);
  }
  if (const std::optional<std::string> left = PendingMySqlPasswordChange(ctx)) AppendOutputLine(ctx, *left);
  // Shown, never saved: the account counts as the file's own, so no save takes it for a change; the
  // password stays for a start-up that writes to make.
  if (ctx.UserConfiguration.ApacheAuthAccount.empty()) {
    ctx.UserConfiguration.ApacheAuthAccount = ctx.settings.synced.ApacheAuthAccount = ctx.ProductConfig.Id;
  }
  ReportLocation(ctx);
}

}  // namespace runner
