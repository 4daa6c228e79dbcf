// Why a start failed: the holder of the port, Apache's configuration test, the error log's last lines.
#include "core/services/start_failure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/services/start_stop.h"
#include "services_fixture.h"

namespace runner::testing {
namespace {

using ::testing::ElementsAre;

class FixedOwners : public PortOwnerFinder {
 public:
  std::optional<PortHolder> FindListener(int port) override {
    asked.push_back(port);
    return holder;
  }
  std::optional<PortHolder> holder;
  std::vector<int> asked;
};

class StartFailureTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ctx.sv.portOwners = &owners;
  }
  std::string ConfigTest() const { return ctx.ApacheConfig.Exe + " -t"; }
  FixedOwners owners;
};

TEST_F(StartFailureTest, ABusyPortNamesItsHolderAndTheWayOut) {
  const std::string hint = "请在“服务 > 配置端口”中换一个端口，或在那里勾选“自动更改端口号”后重新启动。";
  struct Case {
    std::optional<PortHolder> holder;
    bool probeAccepts;
    std::string first;
  };
  const Case cases[] = {
      {PortHolder{4321, "nginx"}, false, "端口 8080 已被程序 nginx（进程号 4321）占用。"},
      {PortHolder{}, false, "端口 8080 已被其他程序占用。"},  // seen, but not whose
      {std::nullopt, true, "端口 8080 已被其他程序占用。"},   // only the probe tells
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    owners.holder = c.holder;
    rt.prober.busy = c.probeAccepts ? std::vector<int>{8080} : std::vector<int>{};
    EXPECT_THAT(StartFailureCause(ctx, kApache, 8080), ElementsAre(c.first, hint));
  }
  EXPECT_EQ(CountCommands(ConfigTest()), 0) << "a busy port needs no configuration test";
}

TEST_F(StartFailureTest, AFailingConfigurationTestIsShownForApache) {
  rt.launcher.Script(ConfigTest(),
                     {{"", "AH00526: Syntax error on line 3 of httpd.conf:\nInvalid command 'Lisen'\n", 1}});
  EXPECT_THAT(StartFailureCause(ctx, kApache, 80),
              ElementsAre("Apache 配置检查未通过：", "    AH00526: Syntax error on line 3 of httpd.conf:",
                          "    Invalid command 'Lisen'"));
}

TEST_F(StartFailureTest, OtherwiseTheLastLinesOfTheErrorLog) {
  rt.launcher.ScriptOut(ConfigTest(), "Syntax OK\n");
  std::string log;
  for (int i = 1; i <= 12; ++i) log += "line " + std::to_string(i) + "\n\n";
  rt.Write("apache/logs/error.log", log);
  const std::string apacheLog = rt.Path("apache/logs/error.log");
  EXPECT_THAT(StartFailureCause(ctx, kApache, 80),
              ElementsAre("错误日志 " + apacheLog + " 的最后几行：", "    line 5", "    line 6", "    line 7",
                          "    line 8", "    line 9", "    line 10", "    line 11", "    line 12"));

  // MySQL has no configuration test; a log that is not there says so.
  const std::size_t runs = rt.launcher.requests.size();
  EXPECT_THAT(StartFailureCause(ctx, kMysql, 3306),
              ElementsAre("错误日志 " + rt.Path("mysql/mysql_error.log") + " 中没有记录原因。"));
  EXPECT_EQ(rt.launcher.requests.size(), runs);
}

TEST_F(StartFailureTest, ALongLogIsReadFromItsEnd) {
  rt.Write("mysql/mysql_error.log",
           std::string(200000, 'x') + "\n[ERROR] Can't start server: Bind on TCP/IP port\n");
  const auto lines = StartFailureCause(ctx, kMysql, 3306);
  ASSERT_EQ(lines.size(), 2u) << "the cut line at the start of the tail is left out";
  EXPECT_EQ(lines[1], "    [ERROR] Can't start server: Bind on TCP/IP port");
}

TEST_F(StartFailureTest, TheCauseFollowsTheFailedLineOfEachAttempt) {
  owners.holder = PortHolder{77, "httpd.old"};
  rt.launcher.Script("sc query vavireri", {Stopped(kApache)});
  EXPECT_FALSE(StartServers(ctx));
  const auto lines = PanelLines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[3], "正在启动服务：vavireri(P80)...端口:80...失败。");
  EXPECT_EQ(lines[4], "端口 80 已被程序 httpd.old（进程号 77）占用。");
  EXPECT_EQ(lines[6], "再次尝试启动服务：vavireri(P80)...端口:80...失败。");
  EXPECT_EQ(lines[7], "端口 80 已被程序 httpd.old（进程号 77）占用。");
  EXPECT_EQ(lines[9], "启动失败，请稍后重试。");
}

}  // namespace
}  // namespace runner::testing
