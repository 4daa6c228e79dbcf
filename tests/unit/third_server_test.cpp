// A third server added to the table by the test alone goes through the same start, stop, status,
// failure report and port rules as Apache and MySQL, after them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/lifecycle/startup.h"
#include "core/ports/port_probe.h"
#include "core/ports/port_rules.h"
#include "core/start/run_state.h"
#include "core/start/start_stop.h"
#include "services_fixture.h"
#include "tcp_catcher.h"

namespace runner::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ThirdServerTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    catcher_.location = rt.Location();
    catcher_.record.Port = 2600;
    catcher_.savedPort = 2600;
    catcher_.WriteFiles();
    ctx.servers.push_back(catcher_.Entry());
    rt.launcher.Script(std::string("sc qc ") + kCatcherService,
                       {ScQc(kCatcherService, "php " + catcher_.Script() + " x y")});
  }

  std::vector<std::string> CommandsOf(const std::string& service) const {
    std::vector<std::string> lines;
    for (const std::string& line : rt.launcher.CommandLines()) {
      if (line.find(service) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  TcpCatcher catcher_;
};

TEST_F(ThirdServerTest, ItIsInstalledStartedShownAndStoppedAfterTheOtherTwo) {
  rt.launcher.Script("sc query vavireri", {Stopped(kApache), Running(kApache)});
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql), Running(kMysql)});
  rt.launcher.Script(
      std::string("sc query ") + kCatcherService,
      {Missing(), Missing(), Stopped(kCatcherService), Stopped(kCatcherService), Running(kCatcherService)});

  EXPECT_EQ(RunClicked(ctx), RunState::Running);

  const std::vector<std::string> lines = PanelLines();
  const auto at = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) - lines.begin();
  };
  EXPECT_LT(at("成功启动服务，端口号为：3306"), at("正在安装服务：runner-catcher...成功安装服务。"));
  EXPECT_LT(at("正在安装服务：runner-catcher...成功安装服务。"),
            at("正在启动服务：runner-catcher(P2600)...端口:2600..."));
  EXPECT_LT(at("成功启动服务，端口号为：2600"), at("Quarno正在运行，点击“访问”按钮来使用。"));
  EXPECT_LT(at("Quarno正在运行，点击“访问”按钮来使用。"), static_cast<std::ptrdiff_t>(lines.size()));
  // Its install command is its entry's; its file is written at its own start, with its port.
  EXPECT_THAT(CommandsOf(kCatcherService),
              ::testing::IsSupersetOf({"sc create runner-catcher binPath= \"php " + catcher_.Script() + " " +
                                           catcher_.ConfFile() + " " + catcher_.Log() + "\"",
                                       std::string("net start runner-catcher")}));
  EXPECT_EQ(rt.Read("catcher/catcher.conf"), "port=2600\r\n");
  // It answers by accepting a connection; only MySQL must greet.
  ASSERT_EQ(rt.prober.asked.size(), 3u);
  EXPECT_EQ(rt.prober.asked[2].port, 2600);
  EXPECT_EQ(rt.prober.asked[2].sign, AnswerSign::Accepting);

  const StatusView view = ComputeStatusView(ctx);
  ASSERT_EQ(view.servers.size(), 3u);
  EXPECT_EQ(view.Of(kCatcherRole).line, "Catcher（2600）：运行中");
  EXPECT_THAT(StatusTooltip(ctx, "T"), HasSubstr("\nMySQL（3306）：运行中\nCatcher（2600）：运行中\n"));
  EXPECT_EQ(StackStateOf(ctx), StackState::Running);

  rt.launcher.requests.clear();
  rt.launcher.Script("sc query vavireri", {Running(kApache), Stopped(kApache)});
  rt.launcher.Script("sc query vozuzev", {Running(kMysql), Stopped(kMysql)});
  rt.launcher.Script(std::string("sc query ") + kCatcherService,
                     {Running(kCatcherService), Stopped(kCatcherService)});
  EXPECT_EQ(StopClicked(ctx), RunState::Stopped);
  std::vector<std::string> stops;
  for (const std::string& line : rt.launcher.CommandLines()) {
    if (line.rfind("net stop ", 0) == 0) stops.push_back(line);
  }
  EXPECT_THAT(stops, ElementsAre("net stop vavireri", "net stop vozuzev", "net stop runner-catcher"));
  EXPECT_EQ(ComputeStatusView(ctx).Of(kCatcherRole).line, "Catcher（2600）：已停止");
}

TEST_F(ThirdServerTest, AFailedStartIsExplainedFromItsOwnLogAndLeavesTheStackPartial) {
  rt.launcher.Script("sc query vavireri", {Stopped(kApache), Running(kApache)});
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql), Running(kMysql)});
  rt.launcher.Script(std::string("sc query ") + kCatcherService, {Stopped(kCatcherService)});
  rt.launcher.onRun = [this, serve = rt.launcher.onRun](const std::string& commandLine) {
    serve(commandLine);
    if (commandLine == std::string("net start ") + kCatcherService)
      rt.Write("catcher/error.log", "[notice] starting\n[error] cannot listen on port 2600: in use\n");
  };

  EXPECT_EQ(RunClicked(ctx), RunState::Stopped);

  // No configuration test (only Apache has one): the cause is the error line of its own log, said once.
  const std::vector<std::string> lines = PanelLines();
  EXPECT_THAT(lines, ::testing::Contains("    [error] cannot listen on port 2600: in use"));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(HasSubstr("配置检查"))));
  EXPECT_EQ(lines.back(), "启动失败，原因见上。");
  EXPECT_EQ(StackStateOf(ctx), StackState::Partial);
  EXPECT_EQ(ComputeStatusView(ctx).Of(kCatcherRole).line, "Catcher（2600）：启动失败");
  EXPECT_EQ(ExitTip(ctx, FrontEnd::Terminal),
            "Apache, MySQL 会在后台继续运行（Catcher 没有运行），要停止它请运行 runnerctl stop。");
}

TEST_F(ThirdServerTest, ItsPortFollowsThePortRules) {
  // Busy at the start with the automatic change on: the scan begins at its first candidate and its
  // file and saved port follow.
  ctx.UserConfiguration.AutoChangePort = true;
  rt.prober.busy = {2600};
  rt.launcher.Script(std::string("sc query ") + kCatcherService,
                     {Stopped(kCatcherService), Running(kCatcherService)});
  EXPECT_TRUE(RestartService(ctx, kCatcherService, Attempt::First));
  EXPECT_EQ(catcher_.record.Port, 2526);
  EXPECT_EQ(catcher_.savedPort, 2526);
  EXPECT_EQ(rt.Read("catcher/catcher.conf"), "port=2526\r\n");
  EXPECT_THAT(PanelLines(), ::testing::Contains("正在启动服务：runner-catcher(P2600)...更换端口..."));

  // Running, it holds its port: a choice of it for Apache is the same port twice, and a choice of its
  // own port for it is its own to keep.
  catcher_.record.Status = kStatusRunning;
  rt.prober.busy = {2526};
  EXPECT_THAT(CheckPorts(ctx, {{{ServerRole::Apache, {"apache", "2526"}}}, std::nullopt}).refusal,
              HasSubstr("不能使用同一个端口 2526"));
  EXPECT_EQ(PortStateOf(ctx, 2526).server, kCatcherRole);
  const PortCheck own = CheckPorts(ctx, {{{kCatcherRole, {"catcher", "2526"}}}, std::nullopt});
  EXPECT_EQ(own.refusal, "");
  EXPECT_TRUE(own.held.empty());

  // A port saved while it runs waits for its next start; the one it runs on is read back from its file.
  const PortsApplied applied = ApplyPorts(ctx, {{{kCatcherRole, {"catcher", "2700"}}}, std::nullopt});
  EXPECT_EQ(applied.refusal, "");
  EXPECT_EQ(catcher_.savedPort, 2700);
  EXPECT_EQ(catcher_.record.Port, 2526);
  EXPECT_THAT(applied.notes, ElementsAre("Catcher 正在使用端口 2526；新端口 2700 在下次启动时生效。"));
  EXPECT_EQ(ComputeStatusView(ctx).Of(kCatcherRole).line, "Catcher（2526→2700）：运行中");
}

}  // namespace
}  // namespace runner::testing
