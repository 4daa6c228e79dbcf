#include "core/launch/command_lines.h"

#include "core/config/servers.h"
#include "core/util/text.h"

namespace runner {

std::string ScQueryCommand(const std::string& serviceName) { return "sc query " + serviceName; }

std::string ScQueryAllCommand() { return "sc query"; }

std::string ScQcCommand(const std::string& serviceName) { return "sc qc " + serviceName; }

std::string ScDeleteCommand(const std::string& serviceName) { return "sc delete " + serviceName; }

std::string ScFailureCommand(const std::string& serviceName) {
  // "" is an empty action by the Windows command-line rules: none.
  return "sc failure " + serviceName + " reset= 3600 actions= restart/2000/restart/5000/restart/10000/\"\"/0";
}

std::string NetStartCommand(const std::string& serviceName) { return "net start " + serviceName; }

std::string NetStopCommand(const std::string& serviceName) { return "net stop " + serviceName; }

std::string IpconfigCommand() { return "ipconfig"; }

std::string ExplorerCommand(const std::string& folder) { return "explorer " + folder; }

std::string InstallCommand(const Context& ctx, const std::string& serviceName) {
  return ServerEntryOfService(ctx, serviceName).installCommand(ctx);
}

std::string VersionCommand(const Context& ctx, const std::string& name) {
  if (name == "php") return ctx.PhpConfig.Exe + " --version";
  for (const ServerEntry& server : ctx.servers) {
    if (server.key == name) return server.versionCommand(ctx);
  }
  return Server(ctx, ServerRole::Apache).versionCommand(ctx);
}

std::string PhpExtensionsCommand(const Context& ctx) { return ctx.PhpConfig.Exe + " -m"; }

std::string HtpasswdCommand(const Context& ctx, const std::string& file, const std::string& account,
                            HtpasswdAction action) {
  return ctx.ApacheConfig.HtpasswdExe + (action == HtpasswdAction::Verify ? " -v -i " : " -i ") + file + " " +
         QuoteWindowsArg(account);
}

std::string MysqlClientCommand(const Context& ctx, const std::string& optionFile) {
  return ctx.MysqlConfig.ClientExe + " --defaults-extra-file=" + QuoteWindowsArg(optionFile) +
         " --user=root --host=127.0.0.1 --port=" + std::to_string(ctx.MysqlConfig.Port) +
         " --batch --skip-column-names";
}

std::string HostnameCommand() { return "hostname"; }

std::string OpensslKeyCommand(const Context& ctx, const std::string& out) {
  return ctx.ApacheConfig.OpensslExe + " genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
         QuoteWindowsArg(out);
}

std::string OpensslAuthorityCommand(const Context& ctx, const std::string& config, const std::string& out) {
  return ctx.ApacheConfig.OpensslExe + " req -new -x509 -config " + QuoteWindowsArg(config) +
         " -extensions runner_ca -key " + QuoteWindowsArg(ctx.ApacheConfig.CaKeyFile) +
         " -sha256 -days 3650 -out " + QuoteWindowsArg(out);
}

std::string OpensslRequestCommand(const Context& ctx, const std::string& config, const std::string& key,
                                  const std::string& out) {
  return ctx.ApacheConfig.OpensslExe + " req -new -config " + QuoteWindowsArg(config) + " -key " +
         QuoteWindowsArg(key) + " -out " + QuoteWindowsArg(out);
}

std::string OpensslSignCommand(const Context& ctx, const std::string& config, const std::string& request,
                               const std::string& serial, const std::string& out) {
  const ApacheConfigRecord& apache = ctx.ApacheConfig;
  return apache.OpensslExe + " x509 -req -in " + QuoteWindowsArg(request) + " -CA " +
         QuoteWindowsArg(apache.CaCertificateFile) + " -CAkey " + QuoteWindowsArg(apache.CaKeyFile) +
         " -set_serial 0x" + serial + " -sha256 -days 825 -extfile " + QuoteWindowsArg(config) +
         " -extensions runner_server -out " + QuoteWindowsArg(out);
}

std::string FirewallAddCommand(const Context& ctx, const std::string& ruleName) {
  return "netsh advfirewall firewall add rule name=\"" + ruleName +
         "\" dir=in action=allow protocol=TCP localport=" + std::to_string(ctx.ApacheConfig.Port) +
         " program=\"" + ctx.ApacheConfig.Exe + "\" enable=yes";
}

std::string FirewallDeleteCommand(const std::string& ruleName) {
  return "netsh advfirewall firewall delete rule name=\"" + ruleName + "\"";
}

namespace {

std::string PrereqCommand(const Context& ctx, const std::string& pattern) {
  return ctx.OsEnvironment.RunnerLocation + ReplaceAll(pattern, "%s", ctx.OsEnvironment.Architecture);
}

}  // namespace

std::string DetectorCommand(const Context& ctx) { return PrereqCommand(ctx, ctx.style.detectorPattern); }

std::string InstallerCommand(const Context& ctx) { return PrereqCommand(ctx, ctx.style.installerPattern); }

}  // namespace runner
