#pragma once
// Every command line of the runtime's programs and of the system tools, in one place; a server's own
// (its install, its version, its configuration test) are in its entry of the server table. The lines
// are the same on both platforms; on POSIX the stand-ins of tools/posix answer to sc, net, ipconfig and
// explorer.
#include <string>

#include "core/base/context.h"

namespace runner {

std::string ScQueryCommand(const std::string& serviceName);   // "sc query NAME"
std::string ScQueryAllCommand();                              // "sc query" (every service; POSIX view)
std::string ScQcCommand(const std::string& serviceName);      // "sc qc NAME"
std::string ScDeleteCommand(const std::string& serviceName);  // "sc delete NAME"
// The service manager's restart on failure: "sc failure NAME reset= 3600 actions=
// restart/2000/restart/5000/restart/10000/""/0", three restarts in a row at most (the fourth failure
// takes no action, and so does every one after it), counted anew after an hour without a failure.
std::string ScFailureCommand(const std::string& serviceName);
std::string NetStartCommand(const std::string& serviceName);  // "net start NAME"
std::string NetStopCommand(const std::string& serviceName);   // "net stop NAME"
std::string IpconfigCommand();                                // "ipconfig"
std::string ExplorerCommand(const std::string& folder);       // "explorer FOLDER"

// The install command of the server of a service (ServerOfService), from its entry: Apache's is
// Location + "apache\bin\httpd.exe -k install -n " + name (native path), MySQL's
// Location + "mysql\bin\mysqld.exe --install " + name + " --defaults-file=\"" + IniFile + "\"".
std::string InstallCommand(const Context& ctx, const std::string& serviceName);

// "php": Exe + " --version"; a server's key ("mysql": mysqld + " --version"): its entry's; any other
// name: Apache's (httpd + " -v").
std::string VersionCommand(const Context& ctx, const std::string& name);

// The extensions PHP loads: Exe + " -m".
std::string PhpExtensionsCommand(const Context& ctx);

// What Apache's password tool does with the account in a password file.
enum class HtpasswdAction {
  Add,     // adds it to the existing file
  Verify,  // checks its password there
};

// Apache's password tool on one account (quoted by the Windows rules); the password goes to standard
// input ("-i"), never on the command line.
std::string HtpasswdCommand(const Context& ctx, const std::string& file, const std::string& account,
                            HtpasswdAction action);

// The database client as root on 127.0.0.1:Port, its password read from a private option file,
// the statements from standard input.
std::string MysqlClientCommand(const Context& ctx, const std::string& optionFile);

// The machine's name: "hostname".
std::string HostnameCommand();

// The certificate tool beside Apache: a new private key (P-256) into out; a self-signed authority
// certificate from the authority's key; a request for the server's key; the request signed by the
// authority. The request is made for the key at key (the new one, before it is in place); config names the
// subject and the extensions (section runner_ca or runner_server).
std::string OpensslKeyCommand(const Context& ctx, const std::string& out);
std::string OpensslAuthorityCommand(const Context& ctx, const std::string& config, const std::string& out);
std::string OpensslRequestCommand(const Context& ctx, const std::string& config, const std::string& key,
                                  const std::string& out);
std::string OpensslSignCommand(const Context& ctx, const std::string& config, const std::string& request,
                               const std::string& serial, const std::string& out);

// The Windows firewall (netsh from the system folder): an inbound rule letting TCP to Apache's port
// reach Apache's program, and its removal, by the rule's name.
std::string FirewallAddCommand(const Context& ctx, const std::string& ruleName);
std::string FirewallDeleteCommand(const std::string& ruleName);

// The prerequisite detector and installer in the runner folder.
std::string DetectorCommand(const Context& ctx);
std::string InstallerCommand(const Context& ctx);

}  // namespace runner
