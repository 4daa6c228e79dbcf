// Serving other computers: the rule that the network is served only behind the account, the start
// that serves it (certificates first, the firewall rule, the colleagues' address), the addresses, and
// what a running Apache was started with.
#include "core/network/network.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/access/access.h"
#include "core/ports/port_rules.h"
#include "core/serverconf/templates.h"
#include "core/start/run_state.h"
#include "core/start/start_stop.h"
#include "services_fixture.h"

namespace runner::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kTwoAdapters =
    "\r\nWindows IP Configuration\r\n\r\nEthernet adapter LAN:\r\n\r\n"
    "   IPv4 Address. . . . . . . . . . . : 192.168.1.5\r\n"
    "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\r\n"
    "   Default Gateway . . . . . . . . . : 192.168.1.1\r\n\r\nEthernet adapter WLAN:\r\n\r\n"
    "   IPv4 地址 . . . . . . . . . . . . : 10.0.0.7\r\n"
    "   子网掩码  . . . . . . . . . . . . : 255.0.0.0\r\n";

class NetworkTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    rt.Write("runner/res/apache/conf/httpd.conf", "%SERVE_NETWORK%\nListen %APACHE_PORT%\n");
    rt.launcher.ScriptOut("ipconfig", kTwoAdapters);
    rt.launcher.ScriptOut("hostname", "devbox\r\n");
    // The certificate tool writes a PEM file where -out names it (tests/process runs the real one).
    auto servers = rt.launcher.onRun;
    rt.launcher.onRun = [this, servers](const std::string& commandLine) {
      if (servers) servers(commandLine);
      const std::size_t out = commandLine.rfind(" -out \"");
      if (commandLine.rfind(ctx.ApacheConfig.OpensslExe, 0) != 0 || out == std::string::npos) return;
      const std::size_t from = out + 7;
      std::ofstream(commandLine.substr(from, commandLine.find('"', from) - from)) << "-----BEGIN FAKE-----\n";
    };
  }
  void ServeNetwork() {
    ctx.UserConfiguration.EnableApacheAuth = true;
    ctx.UserConfiguration.ApacheAuthAccount = "admin";
    ctx.UserConfiguration.ApacheAuthPassword = "S3cret";
    ctx.UserConfiguration.ServeNetwork = true;
  }
  std::vector<std::string> CommandsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : rt.launcher.CommandLines())
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  }
};

// The setting, the protection and what the running Apache serves: the network is served only with
// the protection on, and neither switch may lead to serving it without the account.
TEST_F(NetworkTest, TheNetworkIsServedOnlyBehindTheAccount) {
  struct Case {
    bool auth, setting, inUse;
    bool wanted, networkOnRefused, authOffRefused;
  };
  const Case cases[] = {
      {true, false, false, false, false, false}, {true, true, false, true, false, true},
      {false, true, false, false, true, false},  {false, false, false, false, true, false},
      {true, false, true, false, false, true},  // turned off, but Apache still serves until its next start
  };
  for (const Case& c : cases) {
    ctx.UserConfiguration.EnableApacheAuth = c.auth;
    ctx.UserConfiguration.ServeNetwork = c.setting;
    ctx.ApacheConfig.ServeNetwork = c.inUse;
    const std::string what = "auth " + std::to_string(c.auth) + ", setting " + std::to_string(c.setting) +
                             ", in use " + std::to_string(c.inUse);
    EXPECT_EQ(NetworkWanted(ctx), c.wanted) << what;
    EXPECT_EQ(!NetworkRefusal(ctx, true).empty(), c.networkOnRefused) << what;
    EXPECT_EQ(!AuthRefusal(ctx, false).empty(), c.authOffRefused) << what;
    EXPECT_EQ(NetworkRefusal(ctx, false), "") << what;
    EXPECT_EQ(AuthRefusal(ctx, true), "") << what;
  }
}

TEST_F(NetworkTest, TurningTheProtectionOffWhileServingIsRefusedAndChangesNothing) {
  ServeNetwork();
  const std::string settings = rt.Exists("runner/config.user.json") ? rt.Read("runner/config.user.json") : "";
  int raised = 0;
  auto watch = ctx.authInfoChanged.Connect([&] { ++raised; });
  EXPECT_FALSE(SetApacheAuthEnabled(ctx, false));
  EXPECT_THAT(
      rt.prompter.messages,
      ElementsAre("正在为其他电脑提供服务：访问验证不能关闭。请先在端口配置中关闭“为其他电脑提供服务”，"
                  "然后重新启动。"));
  EXPECT_TRUE(ctx.UserConfiguration.EnableApacheAuth);
  EXPECT_EQ(raised, 1) << "the box follows the setting again";
  EXPECT_EQ(rt.Exists("runner/config.user.json") ? rt.Read("runner/config.user.json") : "", settings);
  EXPECT_TRUE(rt.launcher.requests.empty()) << "no password tool, no file";
}

TEST_F(NetworkTest, TheNetworkSettingIsRefusedWithoutTheAccountAndOtherwiseWaitsForTheNextStart) {
  ctx.ApacheConfig.Status = "running";
  PortsApplied applied = ApplyPorts(ctx, {{}, std::nullopt, true});
  EXPECT_EQ(applied.refusal, "访问验证已关闭：请先开启访问验证，再为其他电脑提供服务。");
  EXPECT_FALSE(applied.saved);
  EXPECT_FALSE(ctx.UserConfiguration.ServeNetwork);

  ctx.UserConfiguration.EnableApacheAuth = true;
  applied = ApplyPorts(ctx, {{}, std::nullopt, true});
  EXPECT_EQ(applied.refusal, "");
  EXPECT_THAT(applied.notes, ElementsAre("Apache 正在运行：“为其他电脑提供服务”的更改在下次启动时生效。"));
  EXPECT_TRUE(ctx.UserConfiguration.ServeNetwork);
  EXPECT_FALSE(ctx.ApacheConfig.ServeNetwork) << "the running Apache serves this machine only until then";
}

// ipconfig lists each address before its mask and gateway: every adapter's address counts, no mask.
TEST_F(NetworkTest, TheMachinesAddressesAreEveryAdaptersAddressFirstAdapterFirst) {
  EXPECT_THAT(LocalAddresses(ctx), ElementsAre("192.168.1.5", "10.0.0.7"));
  EXPECT_EQ(GetLocalIP(ctx), "192.168.1.5");
  rt.launcher.ScriptOut("ipconfig", "\r\nWindows IP Configuration\r\n");
  EXPECT_THAT(LocalAddresses(ctx), IsEmpty());
  EXPECT_EQ(GetLocalIP(ctx), "127.0.0.1");
}

// A second panel or runnerctl learns what the running Apache serves from its configuration, not
// from the setting, which may have changed since its start.
TEST_F(NetworkTest, WhatARunningApacheServesComesFromItsConfiguration) {
  ServeNetwork();
  ctx.ApacheConfig.ServeNetwork = true;
  FixConfigFile(ctx, ctx.ApacheConfig.ConfTemplate, ctx.ApacheConfig.ConfFile);
  EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), "Define RUNNER_SERVE_NETWORK\r\nListen 80\r\n");
  ctx.UserConfiguration.ServeNetwork = false;
  ctx.ApacheConfig.Status = "running";
  AdoptNetworkInUse(ctx);
  EXPECT_TRUE(ctx.ApacheConfig.ServeNetwork);
  EXPECT_EQ(ColleagueAddress(ctx), "https://192.168.1.5:80/quarno/www/");

  // The panel looks again every second: the address is not asked again each time.
  const std::size_t asked = CommandsStartingWith("ipconfig").size();
  AdoptNetworkInUse(ctx);
  EXPECT_EQ(CommandsStartingWith("ipconfig").size(), asked);

  ctx.ApacheConfig.Status = "stopped";
  AdoptNetworkInUse(ctx);
  EXPECT_FALSE(ctx.ApacheConfig.ServeNetwork);
  EXPECT_EQ(ColleagueAddress(ctx), "");
  ctx.ApacheConfig.ServeNetwork = false;
  FixConfigFile(ctx, ctx.ApacheConfig.ConfTemplate, ctx.ApacheConfig.ConfFile);
  EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), "# Serving this machine only.\r\nListen 80\r\n");
}

TEST_F(NetworkTest, AStartServingOtherComputersMakesTheCertificatesFirstAndGivesTheColleaguesAddress) {
  ServeNetwork();
  ctx.style.firewall = true;  // as on Windows
  rt.launcher.Script("sc query vavireri", {Stopped(kApache), Running(kApache)});
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql), Running(kMysql)});

  EXPECT_TRUE(StartServers(ctx));

  const std::vector<std::string> lines = rt.launcher.CommandLines();
  const auto at = [&](const std::string& prefix) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }) -
           lines.begin();
  };
  const std::string openssl = ctx.ApacheConfig.OpensslExe;
  EXPECT_EQ(CommandsStartingWith(openssl + " genpkey").size(), 2u) << "the authority's key and the server's";
  EXPECT_LT(at(openssl + " x509 -req"), at("net start vavireri"));
  const std::string rule = "runner vavireri (" + rt.Location().substr(0, rt.Location().size() - 1) + ")";
  EXPECT_THAT(CommandsStartingWith("netsh"),
              ElementsAre("netsh advfirewall firewall delete rule name=\"" + rule + "\"",
                          "netsh advfirewall firewall add rule name=\"" + rule +
                              "\" dir=in action=allow protocol=TCP localport=80 program=\"" +
                              ctx.ApacheConfig.Exe + "\" enable=yes"));
  EXPECT_LT(at("netsh advfirewall firewall add"), at("net start vavireri"));
  EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), "Define RUNNER_SERVE_NETWORK\r\nListen 80\r\n");
  const std::vector<std::string> panel = PanelLines();
  EXPECT_THAT(panel, Contains("你也可以直接在浏览器访问：https://127.0.0.1:80/quarno/www/"));
  EXPECT_THAT(panel, Contains("其他电脑上的同事请访问：https://192.168.1.5:80/quarno/www/"));
  EXPECT_THAT(
      panel, Contains("同事的浏览器需先信任本运行环境的证书颁发机构：" + ctx.ApacheConfig.CaCertificateFile));
  for (const std::string& line : panel) EXPECT_THAT(line, Not(HasSubstr("S3cret")));
}

// Closing does not wait: the rule goes when the setting is turned off and when the services are
// removed, and a start serving this machine only removes one that a hand-edited setting left.
TEST_F(NetworkTest, TheFirewallRuleGoesWhenTheNetworkIsTurnedOffOrTheServicesAreRemoved) {
  ServeNetwork();
  ctx.style.firewall = true;
  const std::string remove = "netsh advfirewall firewall delete rule name=\"" + FirewallRuleName(ctx) + "\"";
  ApplyPorts(ctx, {{}, std::nullopt, false});
  EXPECT_THAT(CommandsStartingWith("netsh"), ElementsAre(remove));

  rt.launcher.requests.clear();
  rt.launcher.Script("sc query vavireri", {Missing()});
  rt.launcher.Script("sc query vozuzev", {Missing()});
  UninstallClicked(ctx);
  EXPECT_THAT(CommandsStartingWith("netsh"), ElementsAre(remove));

  rt.launcher.requests.clear();
  ctx.style.firewall = false;  // no such firewall (POSIX): nothing is run
  ApplyPorts(ctx, {{}, std::nullopt, true});
  ApplyPorts(ctx, {{}, std::nullopt, false});
  EXPECT_THAT(CommandsStartingWith("netsh"), IsEmpty());
}

}  // namespace
}  // namespace runner::testing
