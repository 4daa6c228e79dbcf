#pragma once
// Serving other computers: the rule that the network is served only behind the account, the
// machine's addresses, the runtime's own certificate authority and server certificate, the addresses
// colleagues use, and the Windows firewall rule for Apache's port.
#include <string>
#include <vector>

#include "core/base/context.h"

namespace runner {

// What the next start of Apache takes: the setting, and only with the access protection on.
bool NetworkWanted(const Context& ctx);

// Empty when serving other computers may be switched to `on` now; otherwise the reason in the user's
// language. The network is served only behind the account: turning it on while the protection is off
// is refused.
std::string NetworkRefusal(const Context& ctx, bool on);
// Empty when the access protection may be switched to `enabled` now; otherwise the reason: turning the
// protection off is refused while other computers are served (or are to be at the next start).
std::string AuthRefusal(const Context& ctx, bool enabled);

// The note that the running Apache keeps serving as it was started until the next start.
std::string NetworkAtNextStart(const Context& ctx);

// The machine's IPv4 addresses, as ipconfig lists them (first adapter first); none found: empty.
std::vector<std::string> LocalAddresses(Context& ctx);
// The first of them, or 127.0.0.1 (logged "> GetLocalIP: ").
std::string GetLocalIP(Context& ctx);

// Whether the generated httpd.conf serves other computers (what a running Apache was started with).
bool ConfigServesNetwork(const Context& ctx);
// ApacheConfig.ServeNetwork: from the generated configuration while Apache runs, else NetworkWanted;
// and with it ApacheConfig.NetworkHost, the machine's address (GetLocalIP, asked once while serving:
// a start asks again), else empty.
void AdoptNetworkInUse(Context& ctx);

// "https://" or "http://", the scheme of the sites as Apache serves them now (ApacheConfig).
std::string SiteScheme(const Context& ctx);
// The product's address on the machine's network address while other computers are served (never
// with the account); empty otherwise.
std::string ColleagueAddress(const Context& ctx);

// The runtime's authority (made once: its key and ca.crt) and a server certificate for the machine's
// name, localhost and its addresses, made again when they change or when a file is missing. The keys
// are readable by their owner only. Throws RunnerError naming the step that failed; the files in place
// stay as they were.
void PrepareCertificates(Context& ctx);

// The Windows firewall's inbound rule for Apache's port, named after the runtime: opened (made again
// for the current port) or removed. Nothing on a system without that firewall. A rule that cannot be
// added is said in the message panel: colleagues may then be blocked.
enum class FirewallRule { Removed, Open };
void SyncFirewallRule(Context& ctx, FirewallRule rule);
std::string FirewallRuleName(const Context& ctx);

}  // namespace runner
