/*
 * Drives the choice of a server's port against a fake prober whose busy ports and lowest allowed
 * port a test sets, then compares the port chosen, the order of the probes, the panel text and the
 * files written. Where a test needs a full range, a failing socket or a known holder, it puts its
 * own prober or listener table into ctx.sv before the call. The later tests cover the rules around
 * the scan: which text is a port, who holds a port, and what is checked before a choice is stored.
 * The fixture turns AutoChangePort on, as without it ChangePort probes nothing and keeps the port.
 */
#include "core/ports/port_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "core/ports/port_rules.h"
#include "services_fixture.h"

namespace runner::testing {
namespace {

using ::testing::ElementsAre;

// One scan from oldPort, which ExpectScans writes to both the port in use and the saved setting,
// so that the two agree before the call.
struct ScanCase {
  const char* what;
  const char* service;
  int oldPort;
  // True asks for another port even if the old one is free, so the old one is not probed; false
  // moves only from a port that is taken.
  bool force;
  std::vector<int> busy;
  int expected;
  // Compared as a whole and in order, so an extra, missing or repeated probe fails the case even
  // when the right port is chosen.
  std::vector<int> probed;
};

class PortProbeTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ctx.UserConfiguration.AutoChangePort = true;
  }

  // Each case from its old port: the port chosen, the ports probed, and the saved setting following.
  void ExpectScans(const std::vector<ScanCase>& cases) {
    for (const auto& c : cases) {
      // The std::string makes this a comparison of the text; service itself is only a pointer.
      const bool apache = c.service == std::string(kApache);
      (apache ? ctx.ApacheConfig.Port : ctx.MysqlConfig.Port) = c.oldPort;
      (apache ? ctx.UserConfiguration.ApachePort : ctx.UserConfiguration.MysqlPort) = c.oldPort;
      rt.prober.busy = c.busy;
      // The fake's record would run on from the case before, so it is emptied to hold the probes
      // of this scan alone.
      rt.prober.probed.clear();
      EXPECT_EQ(ChangePort(ctx, c.service, c.force ? PortChange::Forced : PortChange::IfTaken), c.expected)
          << c.what;
      EXPECT_EQ(rt.prober.probed, c.probed) << c.what;
      EXPECT_EQ(apache ? ctx.UserConfiguration.ApachePort : ctx.UserConfiguration.MysqlPort, c.expected)
          << c.what;
    }
  }
};

TEST_F(PortProbeTest, BusyPortIsKeptWhenChangesAreOff) {
  ctx.UserConfiguration.AutoChangePort = false;
  rt.prober.busy = {80};
  EXPECT_EQ(ChangePort(ctx, kApache, PortChange::IfTaken), 80);
  EXPECT_EQ(ChangePort(ctx, kApache, PortChange::Forced), 80);
  EXPECT_TRUE(rt.prober.probed.empty());
  // The two calls each append their text, with no line break between: one for the call that moves
  // if taken, one for the forced call.
  EXPECT_EQ(rt.panel.text, "端口:80...端口:80...");
  EXPECT_FALSE(rt.Exists("apache/conf/httpd.conf"));
}

TEST_F(PortProbeTest, FreePortIsProbedOnceAndKept) {
  EXPECT_EQ(ChangePort(ctx, kApache, PortChange::IfTaken), 80);
  EXPECT_THAT(rt.prober.probed, ElementsAre(80));
  EXPECT_EQ(rt.panel.text, "端口:80...");
  EXPECT_FALSE(rt.Exists("apache/conf/httpd.conf"));
}

TEST_F(PortProbeTest, TakenApachePortMovesAndTheConfigurationFollows) {
  rt.prober.busy = {80};
  EXPECT_EQ(ChangePort(ctx, kApache, PortChange::IfTaken), 81);
  // The current port comes first. The scan then starts at 80 too, but passes over the port it has
  // just tested, so 80 is probed once and 81 is next.
  EXPECT_THAT(rt.prober.probed, ElementsAre(80, 81));
  EXPECT_EQ(ctx.ApacheConfig.Port, 81);
  EXPECT_EQ(ctx.UserConfiguration.ApachePort, 81);
  EXPECT_EQ(ctx.MysqlConfig.Port, 3306);
  EXPECT_EQ(rt.panel.text, "更换端口...");
  EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), "Listen 81\r\n");
}

TEST_F(PortProbeTest, ScanRules) {
  // Apache's scan begins at 80. MySQL's begins at 3307, or at 3308 when it comes from 3306. The
  // old port is left out of the scan: with MySQL on 3310 and 3307 to 3310 busy, the probes run
  // 3310, 3307, 3308, 3309 and then 3311.
  const std::vector<ScanCase> cases = {
      {"apache scan starts again at 80", kApache, 8080, false, {8080}, 80, {8080, 80}},
      {"apache passes over taken ports", kApache, 80, false, {80, 81, 82}, 83, {80, 81, 82, 83}},
      {"mysql 3306 skips 3307", kMysql, 3306, false, {3306}, 3308, {3306, 3308}},
      {"mysql passes over its own port",
       kMysql,
       3310,
       false,
       {3307, 3308, 3309, 3310},
       3311,
       {3310, 3307, 3308, 3309, 3311}},
      {"forced change of a free port", kMysql, 3307, true, {}, 3308, {3308}},
      {"forced change of the default", kApache, 80, true, {}, 81, {81}},
  };
  ExpectScans(cases);
}

// An ordinary user on Linux: the servers cannot listen below 1024, so Apache's scan begins there and
// a port below it counts as taken even when nothing listens on it.
TEST_F(PortProbeTest, WithoutTheRightToLowPortsTheScanBeginsAt1024) {
  rt.prober.lowest = 1024;
  // From 80 the first probe is already 1024, since a port below the limit is turned down without a
  // connect. From 8080 the old port is probed first, then 1024, then 1025. MySQL's scan starts
  // above the limit, so its probes are the same as without one.
  const std::vector<ScanCase> cases = {
      {"default port moves to 1024 untested", kApache, 80, false, {}, 1024, {1024}},
      {"taken high port scans from 1024", kApache, 8080, false, {8080, 1024}, 1025, {8080, 1024, 1025}},
      {"1024 itself taken", kApache, 1024, false, {1024}, 1025, {1024, 1025}},
      {"mysql keeps its rule", kMysql, 3306, false, {3306}, 3308, {3306, 3308}},
      {"a free high port stays", kApache, 8080, false, {}, 8080, {8080}},
  };
  ExpectScans(cases);
  // Without automatic changes the user's port stands, unprobed; the dialog refuses to store it.
  ctx.UserConfiguration.AutoChangePort = false;
  // The last case left 8080 here; 80 puts the port below the limit of 1024 again.
  ctx.ApacheConfig.Port = 80;
  rt.prober.probed.clear();
  EXPECT_EQ(ChangePort(ctx, kApache, PortChange::IfTaken), 80);
  EXPECT_TRUE(rt.prober.probed.empty());
}

TEST_F(PortProbeTest, PortRefusalNamesTheFieldTheValueAndWhy) {
  struct Case {
    int lowest;
    std::string text;
    std::string refusal;  // empty: the port is taken as it is
  };
  const std::string range = "无效：端口号必须是 1 到 65535 之间的整数。";
  const std::string rights =
      "无效：当前用户无权使用 1024 以下的端口，请使用 1024 到 65535 之间的端口，或以管理员身份运行。";
  // The text is neither trimmed nor read leniently: an empty field, a leading blank and a plus
  // sign are refused and quoted back as typed. The range is judged before the rights, so with a
  // limit of 1024 the value 0 gets the range message and 1023 the one about rights.
  const Case cases[] = {
      {1, "80", ""},
      {1, "1", ""},
      {1, "65535", ""},
      {1, "0", "apache 端口的值“0”" + range},
      {1, "", "apache 端口的值“”" + range},
      {1, "65536", "apache 端口的值“65536”" + range},
      {1, " 80", "apache 端口的值“ 80”" + range},
      {1, "+80", "apache 端口的值“+80”" + range},
      {1024, "80", "apache 端口的值“80”" + rights},
      {1024, "1023", "apache 端口的值“1023”" + rights},
      {1024, "1024", ""},
      {1024, "0", "apache 端口的值“0”" + range},
  };
  for (const Case& c : cases) {
    rt.prober.lowest = c.lowest;
    EXPECT_EQ(PortRefusal(ctx, "apache 端口", c.text), c.refusal) << c.lowest << " " << c.text;
  }
}

TEST_F(PortProbeTest, MysqlChangeTextAndFiles) {
  rt.prober.busy = {3306};
  EXPECT_EQ(ChangePort(ctx, kMysql, PortChange::IfTaken), 3308);
  EXPECT_EQ(rt.panel.text, "已更换端口...");
  EXPECT_EQ(ctx.MysqlConfig.Port, 3308);
  EXPECT_EQ(rt.Read("mysql/my.ini"), "[mysqld]\r\nport=3308\r\n");
  // The product's PHP configuration holds the port as well, as a quoted string; if only my.ini
  // followed the move, the product would still connect to the old port.
  EXPECT_NE(rt.Read("quarno/config/my.php").find("'3308'"), std::string::npos);
}

// Leaves a scan nothing free, so that it runs to the end of its range; last tells where it
// stopped.
class EveryPortTaken : public PortProber {
 public:
  ProbeResult Connect(int port) override {
    ++probes;
    last = port;
    return ProbeResult::Accepted;
  }
  int probes = 0;
  int last = 0;
};

TEST_F(PortProbeTest, ApacheKeepsItsPortWhenNothingIsFree) {
  EveryPortTaken prober;
  ctx.sv.prober = &prober;
  // 8080 lies away from the scan's start at 80, so getting it back shows that the old port was
  // kept and not one the scan passed.
  ctx.ApacheConfig.Port = 8080;
  ctx.UserConfiguration.ApachePort = 8080;
  EXPECT_EQ(ChangePort(ctx, kApache, PortChange::IfTaken), 8080);
  EXPECT_EQ(prober.last, 65535);
  EXPECT_EQ(ctx.ApacheConfig.Port, 8080);
  EXPECT_EQ(ctx.UserConfiguration.ApachePort, 8080);
  EXPECT_EQ(rt.panel.text, "没有可用的端口，保留原端口...");
  EXPECT_FALSE(rt.Exists("apache/conf/httpd.conf"));
}

TEST_F(PortProbeTest, MysqlTakesTheLastPortUntested) {
  EveryPortTaken prober;
  ctx.sv.prober = &prober;
  EXPECT_EQ(ChangePort(ctx, kMysql, PortChange::IfTaken), 65535);
  // MySQL's scan ends its probes one port earlier than Apache's and returns 65535 as its result,
  // so the setting and my.ini are rewritten where Apache's stay as they were.
  EXPECT_EQ(prober.last, 65534);
  EXPECT_EQ(ctx.UserConfiguration.MysqlPort, 65535);
  EXPECT_EQ(rt.Read("mysql/my.ini"), "[mysqld]\r\nport=65535\r\n");
}

class BrokenSocket : public PortProber {
 public:
  ProbeResult Connect(int) override { return ProbeResult::SocketError; }
};

TEST_F(PortProbeTest, SocketErrorIsLoggedAndCountsAsFree) {
  BrokenSocket prober;
  ctx.sv.prober = &prober;
  ctx.DebugMode = 1;
  // A socket error tells nothing about the port, so it does not count as taken; the error is
  // logged before the result.
  EXPECT_TRUE(CheckPort(ctx, 3306));
  EXPECT_THAT(FlowLog(), ElementsAre("Client socket error!", "> CheckPort:3306: true"));
}

// Listeners as the system would report them, by port.
class Listeners : public PortOwnerFinder {
 public:
  // No entry means that nobody is reported; an entry with pid 0 and no name means a listener whose
  // process is unknown, and the port is still held.
  std::optional<PortHolder> FindListener(int port) override {
    const auto found = holders.find(port);
    if (found == holders.end()) return std::nullopt;
    return found->second;
  }
  std::map<int, PortHolder> holders;
};

// The one rule for a busy port: what the system reports decides, a connect only where it reports
// nobody; a port of ours is ours only while our server runs on it.
TEST_F(PortProbeTest, PortStateOfATableOfPorts) {
  Listeners listeners;
  ctx.sv.portOwners = &listeners;
  rt.prober.lowest = 1024;
  listeners.holders = {{8080, {4321, "nginx"}}, {3306, {77, "mariadbd"}}, {9000, {0, ""}}};
  rt.prober.busy = {7000};  // taken by something the system did not list
  ctx.MysqlConfig.Status = "running";
  ctx.MysqlConfig.Port = 3306;
  ctx.ApacheConfig.Status = "stopped";
  ctx.ApacheConfig.Port = 8080;
  struct Case {
    int port;
    PortUse use;
    std::optional<ServerRole> server;
    int pid;
  };
  // 8080 and 3306 are both ports of our servers with a listener on them, but only MySQL is
  // running, so only 3306 is ours. 7000 is not listed, so the connect finds it taken and its
  // holder keeps pid 0.
  const std::vector<Case> cases = {
      {5000, PortUse::Free, std::nullopt, 0},
      {80, PortUse::NotAllowed, std::nullopt, 0},
      {8080, PortUse::HeldByOther, std::nullopt, 4321},  // Apache's port, but Apache does not run
      {3306, PortUse::HeldByUs, ServerRole::Mysql, 77},
      {9000, PortUse::HeldByOther, std::nullopt, 0},  // listed, whose not told
      {7000, PortUse::HeldByOther, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    rt.prober.probed.clear();
    const PortState state = PortStateOf(ctx, c.port);
    EXPECT_EQ(state.use, c.use) << c.port;
    EXPECT_EQ(state.server, c.server) << c.port;
    EXPECT_EQ(state.holder.pid, c.pid) << c.port;
    // A port the system lists is never probed: on Windows a probe of a port that refuses costs seconds.
    const bool listed = listeners.holders.count(c.port) > 0;
    // Checked in both directions: the listed ports and 80 must not be probed, while 5000 and 7000
    // must be.
    EXPECT_EQ(rt.prober.probed.empty(), listed || c.use == PortUse::NotAllowed) << c.port;
  }
}

// A port another program holds is named before it is saved, and saved all the same; the same port
// for both servers is refused; the port a server runs on is its own.
TEST_F(PortProbeTest, ThePortChoiceIsCheckedBeforeItIsSaved) {
  Listeners listeners;
  ctx.sv.portOwners = &listeners;
  listeners.holders = {{8080, {4321, "nginx"}}, {3306, {77, "mariadbd"}}, {9000, {0, ""}}};
  ctx.MysqlConfig.Status = "running";
  ctx.MysqlConfig.Port = 3306;
  ctx.UserConfiguration.ApachePort = 80;
  ctx.UserConfiguration.MysqlPort = 3306;

  PortCheck same = CheckPorts(
      ctx,
      {{{ServerRole::Apache, {"apache 端口", "3307"}}, {ServerRole::Mysql, {"mysql 端口", "3307"}}}, {}});
  EXPECT_EQ(
      same.refusal,
      "Apache 和 MySQL 不能使用同一个端口 3307：后启动的那个会因端口被占用而失败。请为它们各选一个端口。");
  // Only Apache's given: MySQL's saved port counts.
  EXPECT_NE(CheckPorts(ctx, {{{ServerRole::Apache, {"apache 端口", "3306"}}}, {}}).refusal, "");

  // 3306 is not reported, as the running MySQL holds it itself. A port held by another program
  // leads to a question and not to a refusal, so the user may still go on.
  PortCheck held = CheckPorts(
      ctx,
      {{{ServerRole::Apache, {"apache 端口", "8080"}}, {ServerRole::Mysql, {"mysql 端口", "3306"}}}, {}});
  EXPECT_EQ(held.refusal, "");
  EXPECT_THAT(held.held, ElementsAre("端口 8080 已被程序 nginx（进程号 4321）占用。"));
  EXPECT_NE(held.heldQuestion, "");
  // With no name or process number to quote, the wording falls back to an unnamed program.
  EXPECT_THAT(CheckPorts(ctx, {{{ServerRole::Apache, {"apache 端口", "9000"}}}, {}}).held,
              ElementsAre("端口 9000 已被其他程序占用。"));

  ctx.settings.loaded = true;
  const PortsApplied applied = ApplyPorts(
      ctx,
      {{{ServerRole::Apache, {"apache 端口", "8080"}}, {ServerRole::Mysql, {"mysql 端口", "3306"}}}, {}});
  EXPECT_TRUE(applied.saved);
  EXPECT_THAT(applied.held, ElementsAre("端口 8080 已被程序 nginx（进程号 4321）占用。"));
  EXPECT_EQ(ctx.UserConfiguration.ApachePort, 8080);

  // Taken after the save that succeeded and compared as a whole, so a refused choice may not store
  // even one of its two ports.
  const std::string before = rt.Read("runner/config.user.json");
  EXPECT_NE(
      ApplyPorts(
          ctx,
          {{{ServerRole::Apache, {"apache 端口", "4000"}}, {ServerRole::Mysql, {"mysql 端口", "4000"}}}, {}})
          .refusal,
      "");
  EXPECT_EQ(rt.Read("runner/config.user.json"), before) << "a refused choice stores nothing";
  EXPECT_EQ(ctx.UserConfiguration.ApachePort, 8080);
}

}  // namespace
}  // namespace runner::testing
