#include "core/network/network.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "core/base/lines.h"
#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/config/servers.h"
#include "core/i18n/catalog.h"
#include "core/launch/command_lines.h"
#include "core/launch/command_runner.h"
#include "core/util/error.h"
#include "core/util/format.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "platform/files.h"

namespace runner {

namespace {

constexpr const char* kLoopbackAddress = "127.0.0.1";
// The generated configuration's line that turns the network block on (ServeNetworkLine).
constexpr const char* kServeNetworkDefine = "Define RUNNER_SERVE_NETWORK";

// A host name as a certificate may name it: letters, digits, hyphens and dots.
bool IsHostName(const std::string& name) {
  return !name.empty() && name.size() <= 253 && name.front() != '-' && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.';
         });
}

std::string MachineName(Context& ctx) {
  const CommandResult result = ExecuteCommands(ctx, HostnameCommand(), Wait::No, Window::Hidden);
  if (result.exitCode != 0 || result.lines.empty()) return {};
  const std::string name(result.lines.front());
  return IsHostName(name) ? name : std::string();
}

// An openssl request configuration, asked of nobody: the subject by its common name, then the section
// of what the certificate is for.
std::string RequestConfig(const std::string& commonName, const std::vector<std::string>& section) {
  std::vector<std::string> lines = {"[req]", "prompt = no", "distinguished_name = dn",
                                    "[dn]",  "O = runner",  "CN = " + commonName};
  lines.insert(lines.end(), section.begin(), section.end());
  return JoinLines(lines);
}

// The openssl configuration of the authority: its name and what it may sign.
std::string AuthorityConfig(const std::string& host) {
  return RequestConfig("runner local authority" + (host.empty() ? std::string() : " (" + host + ")"),
                       {
                           "[runner_ca]",
                           "basicConstraints = critical, CA:TRUE, pathlen:0",
                           "keyUsage = critical, keyCertSign, cRLSign",
                           "subjectKeyIdentifier = hash",
                       });
}

// The openssl configuration of the server certificate: every name and address it answers under.
// What the certificate in place was made from is kept beside it, so a change is seen.
std::string ServerCertificateConfig(const std::string& host, const std::vector<std::string>& addresses) {
  std::string names;
  if (!host.empty()) names += "DNS:" + host + ", ";
  names += "DNS:localhost, IP:127.0.0.1";
  for (const std::string& address : addresses) names += ", IP:" + address;
  return RequestConfig(host.empty() ? std::string("localhost") : host,
                       {
                           "[runner_server]",
                           "basicConstraints = critical, CA:FALSE",
                           "keyUsage = critical, digitalSignature, keyEncipherment",
                           "extendedKeyUsage = serverAuth",
                           "subjectAltName = " + names,
                           "subjectKeyIdentifier = hash",
                           "authorityKeyIdentifier = keyid",
                       });
}

// Runs one step of the certificate tool, which writes out; a failure names the step and what the tool
// said. A tool that ends well without writing what was asked fails too: its empty file would otherwise
// replace a working key or certificate.
void RunOpenssl(Context& ctx, const std::string& step, const std::string& command, const std::string& out) {
  const CommandResult result = ExecuteCommands(ctx, command, Wait::No, Window::Hidden);
  std::string written;
  if (result.exitCode == 0 && files::ReadWhole(out, written).Ok() && written.starts_with("-----BEGIN "))
    return;
  std::string said;
  for (const std::string_view line : result.lines) said += "\n" + std::string(line);
  const std::string outcome =
      result.exitCode == 0 ? "wrote nothing usable" : "ended with " + std::to_string(result.exitCode);
  throw RunnerError("The certificate tool failed to make " + step + " (\"" + command + "\" " + outcome + ")" +
                    said);
}

// A new private key readable by its owner only, in place only once complete.
PendingFile NewKey(Context& ctx, const std::string& path, const std::string& step) {
  PendingFile key(path, "", files::Access::OwnerOnly);
  RunOpenssl(ctx, step, OpensslKeyCommand(ctx, key.TemporaryPath()), key.TemporaryPath());
  return key;
}

// 16 random bytes in hex, the first below 0x80: a positive serial that is never repeated in practice.
std::string RandomSerial(Context& ctx) {
  static const char* kHex = "0123456789abcdef";
  std::string serial;
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t byte = ctx.sv.random->Uniform(i == 0 ? 0x80 : 0x100);
    serial += kHex[byte >> 4];
    serial += kHex[byte & 15];
  }
  return serial;
}

void MakeFolder(const std::string& folder, unsigned mode) {
  files::FileStatus status = files::CreateFolders(folder);
  if (status.Ok()) status = files::SetMode(folder, mode);
  if (!status.Ok()) throw RunnerError("Cannot create the folder \"" + folder + "\": " + status.text);
}

bool AllExist(std::initializer_list<const std::string*> paths) {
  return std::all_of(paths.begin(), paths.end(), [](const std::string* p) { return files::Exists(*p); });
}

}  // namespace

bool NetworkWanted(const Context& ctx) {
  return ctx.UserConfiguration.ServeNetwork && ctx.UserConfiguration.EnableApacheAuth;
}

std::string NetworkRefusal(const Context& ctx, bool on) {
  if (!on || ctx.UserConfiguration.EnableApacheAuth) return {};
  return Lang(ctx, "message/networkNeedsAuth", "访问验证已关闭：请先开启访问验证，再为其他电脑提供服务。");
}

std::string AuthRefusal(const Context& ctx, bool enabled) {
  if (enabled || !ctx.UserConfiguration.EnableApacheAuth) return {};
  if (!ctx.UserConfiguration.ServeNetwork && !ctx.ApacheConfig.ServeNetwork) return {};
  return Lang(
      ctx, "message/authNeededByNetwork",
      "正在为其他电脑提供服务：访问验证不能关闭。请先在端口配置中关闭“为其他电脑提供服务”，然后重新启动。");
}

std::string NetworkAtNextStart(const Context& ctx) {
  return Lang(ctx, "message/networkAtNextStart",
              "Apache 正在运行：“为其他电脑提供服务”的更改在下次启动时生效。");
}

std::vector<std::string> LocalAddresses(Context& ctx) {
  // The label before the colon is in the system's language; only the dotted quad after it matters.
  static const Regex kAddressLine(R"(.*: (\d+\.\d+\.\d+\.\d+))");
  std::vector<std::string> addresses;
  Regex::Match m;
  const CommandResult listing = ExecuteCommands(ctx, IpconfigCommand(), Wait::No, Window::Hidden);
  for (const std::string_view line : listing.lines) {
    // The mask line follows each address line: only lines labelled as an address count after the
    // first, which is taken whatever its label says.
    if (!kAddressLine.Search(line, m)) continue;
    const bool addressLine = addresses.empty() || line.find("IPv4") != std::string_view::npos ||
                             line.find("IP Address") != std::string_view::npos;
    const std::string address(m.groups[1]);
    if (addressLine && std::find(addresses.begin(), addresses.end(), address) == addresses.end())
      addresses.push_back(address);
  }
  return addresses;
}

std::string GetLocalIP(Context& ctx) {
  const std::vector<std::string> addresses = LocalAddresses(ctx);
  const std::string result = addresses.empty() ? kLoopbackAddress : addresses.front();
  DebugLog(ctx, "> GetLocalIP: " + result, kNoValue);
  return result;
}

bool ConfigServesNetwork(const Context& ctx) {
  std::string bytes;
  if (!files::ReadWhole(ctx.ApacheConfig.ConfFile, bytes).Ok()) return false;
  const std::vector<std::string> lines = SplitLines(bytes);
  return std::find(lines.begin(), lines.end(), kServeNetworkDefine) != lines.end();
}

void AdoptNetworkInUse(Context& ctx) {
  ApacheConfigRecord& apache = ctx.ApacheConfig;
  apache.ServeNetwork = apache.Status == kStatusRunning ? ConfigServesNetwork(ctx) : NetworkWanted(ctx);
  // Asked once while it serves (the panel looks again every second): the address of its start.
  if (!apache.ServeNetwork) {
    apache.NetworkHost.clear();
  } else if (apache.NetworkHost.empty()) {
    apache.NetworkHost = GetLocalIP(ctx);
  }
}

std::string SiteScheme(const Context& ctx) { return ctx.ApacheConfig.ServeNetwork ? "https://" : "http://"; }

std::string ColleagueAddress(const Context& ctx) {
  if (!ctx.ApacheConfig.ServeNetwork || ctx.ApacheConfig.NetworkHost.empty()) return {};
  return "https://" + ctx.ApacheConfig.NetworkHost + ":" + std::to_string(ctx.ApacheConfig.Port) + "/" +
         ReadIni(ctx, "product/main", "");
}

void PrepareCertificates(Context& ctx) {
  const ApacheConfigRecord& apache = ctx.ApacheConfig;
  MakeFolder(apache.SslDir, 0755);
  MakeFolder(apache.SslKeyDir, 0700);
  const std::string host = MachineName(ctx);

  bool newAuthority = false;
  if (!AllExist({&apache.CaKeyFile, &apache.CaCertificateFile})) {
    // Made once per runtime: colleagues who imported it keep trusting every later server certificate.
    const std::string config = apache.SslKeyDir + "ca.cnf";
    WriteFileAtomic(config, AuthorityConfig(host));
    PendingFile key = NewKey(ctx, apache.CaKeyFile, "the authority's key");
    key.Commit();
    PendingFile certificate(apache.CaCertificateFile, "");
    RunOpenssl(ctx, "the authority's certificate",
               OpensslAuthorityCommand(ctx, config, certificate.TemporaryPath()),
               certificate.TemporaryPath());
    certificate.Commit();
    newAuthority = true;
    AppendOutputLine(ctx, LangFormat(ctx, "message/authorityMade",
                                     "已生成本运行环境的证书颁发机构：%s（请让同事的浏览器信任此文件）",
                                     {apache.CaCertificateFile}));
  }

  const std::string serverConfig = ServerCertificateConfig(host, LocalAddresses(ctx));
  const std::string configFile = apache.SslKeyDir + "server.cnf";
  std::string made;
  const bool current = !newAuthority && AllExist({&apache.KeyFile, &apache.CertificateFile}) &&
                       files::ReadWhole(configFile, made).Ok() && made == serverConfig;
  if (current) return;
  // The key and the certificate go in together: a key without its certificate would stop Apache.
  std::optional<PendingFile> config = PrepareFile(configFile, serverConfig);
  const std::string configPath = config ? config->TemporaryPath() : configFile;
  PendingFile key = NewKey(ctx, apache.KeyFile, "the server's key");
  PendingFile request(apache.SslKeyDir + "server.csr", "");
  // The request is made with the new key, which is still at its temporary place.
  RunOpenssl(ctx, "the server's certificate request",
             OpensslRequestCommand(ctx, configPath, key.TemporaryPath(), request.TemporaryPath()),
             request.TemporaryPath());
  PendingFile certificate(apache.CertificateFile, "");
  RunOpenssl(ctx, "the server's certificate",
             OpensslSignCommand(ctx, configPath, request.TemporaryPath(), RandomSerial(ctx),
                                certificate.TemporaryPath()),
             certificate.TemporaryPath());
  key.Commit();
  certificate.Commit();
  if (config) config->Commit();
}

std::string FirewallRuleName(const Context& ctx) {
  std::string location = ctx.OsEnvironment.Location;
  if (location.size() > 1 && (location.back() == '\\' || location.back() == '/')) location.pop_back();
  return "runner " + ctx.ApacheConfig.ServiceName + " (" + location + ")";
}

void SyncFirewallRule(Context& ctx, FirewallRule rule) {
  if (!ctx.style.firewall) return;
  const std::string name = FirewallRuleName(ctx);
  // Made again each time, so the rule follows the port; a rule that is not there is no error.
  ExecuteCommands(ctx, FirewallDeleteCommand(name), Wait::No, Window::Hidden);
  if (rule == FirewallRule::Removed) return;
  if (ExecuteCommands(ctx, FirewallAddCommand(ctx, name), Wait::No, Window::Hidden).exitCode == 0) return;
  AppendOutputLine(
      ctx, LangFormat(ctx, "message/firewallFailed", "无法添加防火墙规则“%s”：其他电脑可能无法访问端口 %s。",
                      {name, std::to_string(ctx.ApacheConfig.Port)}));
}

}  // namespace runner
