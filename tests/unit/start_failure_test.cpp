// Why a start failed: the holder of the port, Apache's configuration test, the error log's last lines.
#include "core/start/start_failure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/start/start_stop.h"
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

// The way out depends on the automatic change: with it on, ticking it is no advice.
TEST_F(StartFailureTest, ABusyPortNamesItsHolderAndTheWayOut) {
  const std::string hint = "请在“服务 > 配置端口”中换一个端口，或在那里勾选“自动更改端口号”后重新启动。";
  const std::string hintAuto = "请在“服务 > 配置端口”中换一个端口后重新启动。";
  struct Case {
    std::optional<PortHolder> holder;
    bool probeAccepts;
    bool autoChange;
    std::string first;
    const std::string& hint;
  };
  const Case cases[] = {
      {PortHolder{4321, "nginx"}, false, false, "端口 8080 已被程序 nginx（进程号 4321）占用。", hint},
      {PortHolder{}, false, false, "端口 8080 已被其他程序占用。", hint},  // seen, but not whose
      {std::nullopt, true, false, "端口 8080 已被其他程序占用。", hint},   // only the probe tells
      {PortHolder{4321, "nginx"}, false, true, "端口 8080 已被程序 nginx（进程号 4321）占用。", hintAuto},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    owners.holder = c.holder;
    ctx.UserConfiguration.AutoChangePort = c.autoChange;
    rt.prober.busy = c.probeAccepts ? std::vector<int>{8080} : std::vector<int>{};
    const StartFailure failure = StartFailureCause(ctx, kApache, 8080);
    EXPECT_EQ(failure.kind, StartFailureKind::PortHeld);
    EXPECT_THAT(failure.lines, ElementsAre(c.first, c.hint));
    EXPECT_EQ(SecondStartCanHelp(ctx, failure), c.autoChange) << "another port is what a second start tries";
  }
  EXPECT_EQ(CountCommands(ConfigTest()), 0) << "a busy port needs no configuration test";
}

// The test's own words, and, when they name the generated file, the template that must be edited
// instead (the next start writes the generated file anew). A second start cannot mend it.
TEST_F(StartFailureTest, AFailingConfigurationTestIsShownForApache) {
  ctx.UserConfiguration.AutoChangePort = true;
  rt.launcher.Script(ConfigTest(),
                     {{"", "AH00526: Syntax error on line 3 of httpd.conf:\nInvalid command 'Lisen'\n", 1}});
  const StartFailure failure = StartFailureCause(ctx, kApache, 80);
  EXPECT_THAT(failure.lines,
              ElementsAre("Apache 配置检查未通过：", "    AH00526: Syntax error on line 3 of httpd.conf:",
                          "    Invalid command 'Lisen'"));
  EXPECT_FALSE(SecondStartCanHelp(ctx, failure));

  const std::string generated = ctx.ApacheConfig.ConfFile;
  rt.launcher.Script(
      ConfigTest(),
      {{"", "AH00526: Syntax error on line 3 of " + generated + ":\nInvalid command 'Lisen'\n", 1}});
  EXPECT_THAT(
      StartFailureCause(ctx, kApache, 80).lines,
      ElementsAre(
          "Apache 配置检查未通过：", "    AH00526: Syntax error on line 3 of " + generated + ":",
          "    Invalid command 'Lisen'",
          generated + " 在每次启动时由模板重新生成，请修改模板 " + ctx.ApacheConfig.ConfTemplate + "。"));
}

TEST_F(StartFailureTest, OtherwiseTheLastLinesOfTheErrorLog) {
  rt.launcher.ScriptOut(ConfigTest(), "Syntax OK\n");
  std::string log;
  for (int i = 1; i <= 12; ++i) log += "line " + std::to_string(i) + "\n\n";
  rt.Write("apache/logs/error.log", log);
  const std::string apacheLog = rt.Path("apache/logs/error.log");
  EXPECT_THAT(StartFailureCause(ctx, kApache, 80).lines,
              ElementsAre("错误日志 " + apacheLog + " 的最后几行：", "    line 5", "    line 6", "    line 7",
                          "    line 8", "    line 9", "    line 10", "    line 11", "    line 12"));

  // MySQL has no configuration test; a log that is not there says so.
  const std::size_t runs = rt.launcher.requests.size();
  EXPECT_THAT(StartFailureCause(ctx, kMysql, 3306).lines,
              ElementsAre("错误日志 " + rt.Path("mysql/mysql_error.log") + " 中没有记录原因。"));
  EXPECT_EQ(rt.launcher.requests.size(), runs);
}

TEST_F(StartFailureTest, ALongLogIsReadFromItsEnd) {
  rt.Write("mysql/mysql_error.log", std::string(200000, 'x') + "\nlast words\n");
  const auto lines = StartFailureCause(ctx, kMysql, 3306).lines;
  ASSERT_EQ(lines.size(), 2u) << "the cut line at the start of the tail is left out";
  EXPECT_EQ(lines[1], "    last words");
}

// A server's start writes many notes around the one error that tells why; an earlier run's lines are
// no cause of this start.
TEST_F(StartFailureTest, TheErrorsThisStartLoggedAndWhereTheFullLogIs) {
  const std::string earlier = "2026-12-15 10:00:00 0 [ERROR] an error of yesterday\n";
  std::string log = earlier;
  for (int i = 0; i < 20; ++i) log += "2026-12-16  1:02:03 0 [Note] InnoDB: note " + std::to_string(i) + "\n";
  log +=
      "2026-12-16  1:02:04 0 [ERROR] Can't start server: Bind on TCP/IP port. Got error: 98\n"
      "2026-12-16  1:02:04 0 [Note] InnoDB: Starting shutdown...\n"
      "2026-12-16  1:02:04 0 [ERROR] Aborting\n";
  rt.Write("mysql/mysql_error.log", log);
  const std::string path = rt.Path("mysql/mysql_error.log");
  EXPECT_THAT(
      StartFailureCause(ctx, kMysql, 3306, earlier.size()).lines,
      ElementsAre("错误日志中的错误：",
                  "    2026-12-16  1:02:04 0 [ERROR] Can't start server: Bind on TCP/IP port. Got error: 98",
                  "    2026-12-16  1:02:04 0 [ERROR] Aborting", "完整的日志：" + path));

  // Apache's levels, and a log that was started anew since (shorter than where this start began).
  rt.launcher.ScriptOut(ConfigTest(), "Syntax OK\n");
  rt.Write("apache/logs/error.log",
           "[Wed Dec 16 01:02:03.1 2026] [mpm_event:notice] [pid 7] AH00489: resuming\n"
           "[Wed Dec 16 01:02:03.2 2026] [core:emerg] [pid 7] AH00015: Unable to open logs\n");
  EXPECT_THAT(
      StartFailureCause(ctx, kApache, 80, 100000).lines,
      ElementsAre("错误日志中的错误：",
                  "    [Wed Dec 16 01:02:03.2 2026] [core:emerg] [pid 7] AH00015: Unable to open logs",
                  "完整的日志：" + rt.Path("apache/logs/error.log")));

  // Nothing written by this start: nothing of the old lines is offered as its cause, and a second
  // start may meet no such thing (an error found is met again on the same port).
  const StartFailure unknown = StartFailureCause(ctx, kMysql, 3306, log.size());
  EXPECT_THAT(unknown.lines, ElementsAre("错误日志 " + path + " 中没有记录原因。"));
  EXPECT_TRUE(SecondStartCanHelp(ctx, unknown));
  EXPECT_FALSE(SecondStartCanHelp(ctx, StartFailureCause(ctx, kMysql, 3306, earlier.size())));
}

// Without the automatic change a second start would try the same busy port: the cause and the way
// out are said once and the start ends there, without "try again later".
TEST_F(StartFailureTest, ABusyPortWithoutTheAutomaticChangeIsTriedOnce) {
  owners.holder = PortHolder{77, "httpd.old"};
  rt.launcher.Script("sc query vavireri", {Stopped(kApache)});
  EXPECT_FALSE(StartServers(ctx));
  EXPECT_THAT(PanelLines(),
              ElementsAre("", "正在启动......", "已应用服务器配置。",
                          "正在启动服务：vavireri(P80)...端口:80...失败。",
                          "端口 80 已被程序 httpd.old（进程号 77）占用。",
                          "请在“服务 > 配置端口”中换一个端口，或在那里勾选“自动更改端口号”后重新启动。",
                          "启动失败，原因见上。"));
  EXPECT_EQ(CountCommands("net start vavireri"), 1);
  EXPECT_FALSE(AnyCommandMentions("vozuzev"));
}

// With it, the second start moves the port; a cause that is the same again is not repeated.
TEST_F(StartFailureTest, TheSecondStartsCauseIsShownOnlyWhenItDiffers) {
  ctx.UserConfiguration.AutoChangePort = true;
  rt.launcher.Script("sc query vavireri", {Stopped(kApache)});
  rt.launcher.ScriptOut(ConfigTest(), "Syntax OK\n");
  // Each start writes the same error to the log.
  std::filesystem::create_directories(rt.Path("apache/logs"));
  rt.launcher.onRun = [this](const std::string& command) {
    if (command != "net start vavireri") return;
    std::ofstream(rt.Path("apache/logs/error.log"), std::ios::app) << "[core:error] AH00000: no luck\n";
  };
  EXPECT_FALSE(StartServers(ctx));
  EXPECT_THAT(PanelLines(), ElementsAre("", "正在启动......", "已应用服务器配置。",
                                        "正在启动服务：vavireri(P80)...端口:80...失败。",
                                        "错误日志中的错误：", "    [core:error] AH00000: no luck",
                                        "完整的日志：" + rt.Path("apache/logs/error.log"),
                                        "再次尝试启动服务：vavireri(P80)...更换端口...失败。", "原因同上。",
                                        "启动失败，原因见上。"));
  EXPECT_EQ(CountCommands("net start vavireri"), 2);
}

}  // namespace
}  // namespace runner::testing
