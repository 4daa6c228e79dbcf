#include "core/services/service_control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services_fixture.h"

namespace runner::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;

class ServiceControlTest : public ServicesTest {
 protected:
  // The launcher finds its scripted answer by the whole command line, so these strings must match
  // the flow's text to the last space and quote. Only the MySQL command quotes a path, the one of
  // its my.ini.
  std::string ApacheInstall() const { return rt.Location() + "apache/bin/httpd -k install -n vavireri"; }
  std::string MysqlInstall() const {
    return rt.Location() + "mysql/bin/mysqld --install vozuzev --defaults-file=\"" + rt.Location() +
           "mysql/my.ini\"";
  }
};

TEST_F(ServiceControlTest, InstallsApacheWithItsOwnSwitch) {
  ctx.DebugMode = 1;
  rt.launcher.Script("sc query vavireri", {Missing(), Stopped(kApache)});
  rt.launcher.ScriptOut(
      ApacheInstall(),
      "Installing the 'vavireri' service\r\nThe 'vavireri' service is successfully installed.\r\n");
  EXPECT_TRUE(InstallService(ctx, kApache));
  // Installed with the service manager's restart on failure: three restarts in a row at most.
  EXPECT_THAT(
      rt.launcher.CommandLines(),
      ElementsAre("sc query vavireri", ApacheInstall(),
                  "sc failure vavireri reset= 3600 actions= restart/2000/restart/5000/restart/10000/\"\"/0"));
  EXPECT_TRUE(rt.launcher.requests[1].hidden);
  EXPECT_TRUE(rt.launcher.requests[2].hidden);
  EXPECT_THAT(PanelLines(), ElementsAre("正在安装服务：vavireri...成功安装服务。"));
  EXPECT_THAT(FlowLog(), ElementsAre("> InstallService: vavireri", "> GetServiceStatus:vavireri: failed",
                                     "  InstallService Result: true"));
}

// Walks the order of decisions after the installer has run: a mention of sxstrace means failure
// even if "installed" follows, then the lower-case word "installed" means success, and without
// either a second query decides.
TEST_F(ServiceControlTest, InstallOutcomes) {
  struct Case {
    const char* what;
    const char* service;
    std::string output;
    LaunchResult queryAfter;
    bool result;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"sxstrace wins over a later installed", kApache,
       "side-by-side configuration is incorrect, see sxstrace.exe\r\nService installed\r\n", Missing(), false,
       "正在安装服务：vavireri...检测当前系统缺少VC运行环境，请先安装VC运行环境。"},
      {"mysql without the runtime adds nothing", kMysql, "use sxstrace.exe for detail\r\n", Missing(), false,
       "正在安装服务：vozuzev..."},
      {"no known word but now registered", kMysql, "something else\r\n", Stopped(kMysql), true,
       "正在安装服务：vozuzev...成功安装服务。"},
      {"no output and still missing", kApache, "", Missing(), false, "正在安装服务：vavireri...安装失败。"},
      {"Installed with a capital is no word of ours", kApache, "Installed\r\n", Missing(), false,
       "正在安装服务：vavireri...安装失败。"},
  };
  for (const auto& c : cases) {
    rt.panel.text.clear();
    rt.launcher.Script(std::string("sc query ") + c.service, {Missing(), c.queryAfter});
    // Comparing with a std::string compares the characters; two const char* would be compared by
    // address.
    rt.launcher.ScriptOut(c.service == std::string(kApache) ? ApacheInstall() : MysqlInstall(), c.output);
    EXPECT_EQ(InstallService(ctx, c.service), c.result) << c.what;
    EXPECT_THAT(PanelLines(), ElementsAre(c.line)) << c.what;
  }
}

// A service manager that refuses the restart on failure leaves an installed service that a crash
// keeps down: said in one line with the tool's reason; the install itself stands.
TEST_F(ServiceControlTest, ARefusedRestartOnFailureIsNamedAndTheInstallStands) {
  rt.launcher.Script("sc query vozuzev", {Missing(), Stopped(kMysql)});
  rt.launcher.ScriptOut(MysqlInstall(), "Service successfully installed.\r\n");
  rt.launcher.ScriptOut(
      "sc failure vozuzev reset= 3600 actions= restart/2000/restart/5000/restart/10000/\"\"/0",
      "[SC] OpenService FAILED 5:\r\n\r\nAccess is denied.\r\n\r\n", 5);
  EXPECT_TRUE(InstallService(ctx, kMysql));
  EXPECT_THAT(PanelLines(), ElementsAre("正在安装服务：vozuzev...成功安装服务。",
                                        "服务 vozuzev 崩溃后将不会自动重启：Access is denied."));
}

// Only the status "failed", meaning not registered, lets an install go on. An unreadable answer is
// handled like an existing service, so no install command is sent on a doubtful status.
TEST_F(ServiceControlTest, ExistingOrUnreadableServiceIsNotInstalledAgain) {
  for (const LaunchResult& answer : {Stopped(kMysql), Unreadable()}) {
    rt.panel.text.clear();
    // The command list is checked as a whole, so requests of the previous pass would break the
    // match.
    rt.launcher.requests.clear();
    rt.launcher.Script("sc query vozuzev", {answer});
    EXPECT_FALSE(InstallService(ctx, kMysql));
    EXPECT_THAT(rt.launcher.CommandLines(), ElementsAre("sc query vozuzev"));
    EXPECT_THAT(PanelLines(),
                ElementsAre("正在安装服务：vozuzev...服务已存在。如果需要重新安装，请先卸载。"));
  }
}

// A net stop is sent only for a running service, and the query after it decides the result.
// Missing and stopped both count as success because nothing is left to stop. In "still running"
// the single answer serves both queries, so the flow reports the status on a line of its own.
TEST_F(ServiceControlTest, StopByStatus) {
  struct Case {
    const char* what;
    std::vector<LaunchResult> queries;
    bool result;
    std::vector<std::string> lines;
    bool netStop;
  };
  const std::vector<Case> cases = {
      {"not installed", {Missing()}, true, {"正在停止服务：vavireri...服务没有安装。"}, false},
      {"already stopped", {Stopped(kApache)}, true, {"正在停止服务：vavireri...服务已停止。"}, false},
      {"running, then stopped",
       {Running(kApache), Stopped(kApache)},
       true,
       {"正在停止服务：vavireri...服务已停止。"},
       true},
      {"still running",
       {Running(kApache)},
       false,
       {"正在停止服务：vavireri...", "无法停止服务，当前状态为：running..."},
       true},
      {"unreadable", {Unreadable()}, false, {"正在停止服务：vavireri...无法获取服务状态。"}, false},
  };
  for (const auto& c : cases) {
    rt.panel.text.clear();
    rt.launcher.requests.clear();
    rt.launcher.Script("sc query vavireri", c.queries);
    EXPECT_EQ(StopService(ctx, kApache), c.result) << c.what;
    EXPECT_EQ(PanelLines(), c.lines) << c.what;
    EXPECT_EQ(CountCommands("net stop vavireri"), c.netStop ? 1 : 0) << c.what;
  }
  // net stop returns when the service has stopped: no pause.
  EXPECT_TRUE(rt.sleeper.pauses.empty());
}

TEST_F(ServiceControlTest, StopResultContinuesTheLastLogLine) {
  ctx.DebugMode = 2;
  rt.launcher.Script("sc query vozuzev", {Unreadable()});
  StopService(ctx, kMysql);
  // The result follows the last log entry without a line break, so "unknown" and "false" run
  // together. The raw console text is checked here because FlowLog splits it into lines and would
  // hide where the breaks are.
  EXPECT_THAT(rt.console.text, EndsWith("\r\n> GetServiceStatus:vozuzev: unknownfalse"));
  EXPECT_NE(rt.console.text.find("\r\n> StopService: vozuzev  \r\n"), std::string::npos);
}

TEST_F(ServiceControlTest, RemovingAMissingServiceDeletesNothing) {
  rt.launcher.Script("sc query vavireri", {Missing()});
  // The stop step takes a missing service as stopped, so the removal goes on, finds nothing
  // registered and reports success.
  EXPECT_TRUE(UninstallService(ctx, kApache));
  EXPECT_EQ(CountCommands("sc delete vavireri"), 0);
  EXPECT_THAT(PanelLines(),
              ElementsAre("正在停止服务：vavireri...服务没有安装。", "正在卸载服务：vavireri...成功卸载。"));
}

TEST_F(ServiceControlTest, RemovalStopsThenDeletes) {
  // The four answers in turn: running before net stop, stopped after it, still registered when the
  // removal begins, missing after sc delete.
  rt.launcher.Script("sc query vozuzev", {Running(kMysql), Stopped(kMysql), Stopped(kMysql), Missing()});
  EXPECT_TRUE(UninstallService(ctx, kMysql));
  EXPECT_THAT(rt.launcher.CommandLines(),
              ElementsAre("sc query vozuzev", "net stop vozuzev", "sc query vozuzev", "sc query vozuzev",
                          "sc delete vozuzev", "sc query vozuzev"));
  EXPECT_THAT(PanelLines(),
              ElementsAre("正在停止服务：vozuzev...服务已停止。", "正在卸载服务：vozuzev...成功卸载。"));
}

TEST_F(ServiceControlTest, ServiceMarkedForDeletionIsReported) {
  // The service is still found after the delete, as happens when Windows only marks it while
  // handles are open, so the flow reports failure and asks for a retry.
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql)});
  EXPECT_FALSE(UninstallService(ctx, kMysql));
  EXPECT_EQ(CountCommands("sc delete vozuzev"), 1);
  EXPECT_THAT(PanelLines(), ElementsAre("正在停止服务：vozuzev...服务已停止。",
                                        "正在卸载服务：vozuzev...无法卸载服务，请重试。"));
}

TEST_F(ServiceControlTest, RemovalOfBothTriesEachTwiceAndAlwaysReachesMysql) {
  // Apache stays registered whatever is done; MySQL goes at the first delete.
  rt.launcher.Script("sc query vavireri", {Stopped(kApache)});
  // The first answer serves the stop step, the second the check before sc delete, the third the
  // check after it. MySQL is gone after one try, so no second delete follows.
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql), Stopped(kMysql), Missing()});
  EXPECT_TRUE(UninstallServices(ctx));
  EXPECT_EQ(CountCommands("sc delete vavireri"), 2);
  EXPECT_EQ(CountCommands("sc delete vozuzev"), 1);
  EXPECT_EQ(PanelLines().back(), "正在卸载服务：vozuzev...成功卸载。");

  // The counts below must cover the second run alone; the first one already holds two Apache
  // deletes.
  rt.launcher.requests.clear();
  rt.launcher.Script("sc query vavireri", {Missing()});
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql)});
  // In both halves the result follows MySQL: true above with Apache still registered, false here
  // with Apache missing.
  EXPECT_FALSE(UninstallServices(ctx));
  EXPECT_EQ(CountCommands("sc delete vavireri"), 0);
  EXPECT_EQ(CountCommands("sc delete vozuzev"), 2);
}

}  // namespace
}  // namespace runner::testing
