/*
 * Carries the ports held in the server records into the configuration files that name them. The
 * servers' own files go through their templates, while the products' my.php files are edited in
 * place, line by line, under the runtime lock. A single port change and the full regeneration
 * share that line edit, which reads the port from the record, so the record must hold the new port
 * before either begins.
 */
#include "core/ports/port_rewrite.h"

#include <optional>
#include <string>
#include <vector>

#include "core/base/lines.h"
#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/config/my_php.h"
#include "core/config/servers.h"
#include "core/config/settings.h"
#include "core/serverconf/templates.h"
#include "core/util/error.h"

namespace runner {
namespace {

// The record's current port, not the saved one: a record at 3308 gives "3308". A service name that
// matches no server gives an empty text.
std::string PortText(const Context& ctx, const std::string& serviceName) {
  const std::optional<ServerRole> role = RoleOfService(ctx, serviceName);
  return role ? std::to_string(ServerConfig(ctx, *role).Port) : "";
}

}  // namespace

void SetConfigPort(Context& ctx, const std::string& serviceName) {
  DebugLog(ctx, "> SetConfigPort", "serviceName:" + serviceName);
  const ServerEntry& server = ServerEntryOfService(ctx, serviceName);
  for (const ServerFile& file : server.portFiles(ctx)) FixConfigFile(ctx, file.templatePath, file.path);
  // Only a server whose port the products' files carry goes on to rewrite them.
  if (!server.productsFollowPort) return;
  for (const std::string& file : ProductMyConfigFiles(ctx, kBundlePortChangeOrder)) {
    UpdateConfigPort(ctx, serviceName, file);
  }
}

bool UpdateConfigPort(Context& ctx, const std::string& serviceName, const std::string& configFile) {
  DebugLog(ctx, "> UpdateConfigPort", "serviceName: " + serviceName + ", configFile: " + configFile);
  const std::string port = PortText(ctx, serviceName);
  bool result = false;
  // A database password change in another process rewrites the same file.
  RuntimeLock lock(ctx);
  try {
    std::vector<std::string> lines = ReadLines(configFile);
    if (lines.empty()) return false;  // a file of zero bytes stays as it is
    for (std::string& line : lines) {
      std::optional<std::string> rewritten = RewriteMyPhpPortLine(line, port);
      if (!rewritten) continue;
      // Logged before the replacement, while the old text is still there; the new text then
      // follows on the same log line.
      DebugLog(ctx, " * " + line + " > ", kNoValue);
      line = std::move(*rewritten);
      DebugWrite(ctx, line, kNoValue, LogPlace::SameLine);
      result = true;
    }
    WriteLinesAtomic(configFile, lines);
  } catch (const RunnerError&) {
    // A missing or locked file of one product must not keep the others from following the port.
    DebugLog(ctx, "   Can not open file.", kNoValue);
  }
  return result;
}

void FixConfigFiles(Context& ctx, ApacheFile apache) {
  FixConfigFile(ctx, ctx.MysqlConfig.IniTemplate, ctx.MysqlConfig.IniFile);
  FixConfigFile(ctx, ctx.PhpConfig.IniTemplate, ctx.PhpConfig.IniFile);
  // Left out for a start, where Apache's port may still move.
  if (apache == ApacheFile::Now) FixConfigFile(ctx, ctx.ApacheConfig.ConfTemplate, ctx.ApacheConfig.ConfFile);
  for (const std::string& file : ProductMyConfigFiles(ctx, kBundleRegenerateOrder)) {
    UpdateConfigPort(ctx, ctx.MysqlConfig.ServiceName, file);
  }
}

}  // namespace runner
