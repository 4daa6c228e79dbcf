#include "core/start/run_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ports/port_rules.h"
#include "core/util/error.h"
#include "services_fixture.h"

namespace runner::testing {
namespace {

using ::testing::ElementsAre;

class RunStateTest : public ServicesTest {
 protected:
  // What the window sees: each run state the core announces, once.
  RunStateTest() {
    rendering_ = ctx.runStatusChanged.Connect([this] {
      if (rendered.empty() || rendered.back() != ctx.run.state) rendered.push_back(ctx.run.state);
    });
  }
  void BothStartAtOnce() {
    rt.launcher.Script("sc query vavireri", {Stopped(kApache), Running(kApache)});
    rt.launcher.Script("sc query vozuzev", {Stopped(kMysql), Running(kMysql)});
  }
  std::vector<RunState> rendered;
  Signal<>::Connection rendering_;
};

TEST_F(RunStateTest, EachStateShowsItsButtons) {
  struct Case {
    RunState state;
    bool runEnabled;
    const char* runCaption;
    bool visitEnabled;
    bool stopEnabled;
    const char* stopCaption;
    bool busy;
  };
  const std::vector<Case> cases = {
      {RunState::Stopped, true, "启动Quarno", false, false, "已停止", false},
      {RunState::Starting, false, "正在启动", false, false, "已停止", true},
      {RunState::Running, false, "正在运行", true, true, "停止", false},
      {RunState::Stopping, false, "正在运行", true, false, "正在停止", true},
  };
  for (const auto& c : cases) {
    const ButtonsView v = RenderRunState(ctx, c.state);
    SCOPED_TRACE(static_cast<int>(c.state));
    EXPECT_EQ(v.runEnabled, c.runEnabled);
    EXPECT_EQ(v.runCaption, c.runCaption);
    EXPECT_EQ(v.visitEnabled, c.visitEnabled);
    EXPECT_EQ(v.stopEnabled, c.stopEnabled);
    EXPECT_EQ(v.stopCaption, c.stopCaption);
    EXPECT_EQ(v.busy, c.busy);
  }
}

TEST_F(RunStateTest, CaptionsFollowTheCatalogAndTheTitle) {
  ctx.ProductConfig.Title = "";
  EXPECT_EQ(RenderRunState(ctx, RunState::Stopped).runCaption, "启动");
  ctx.ProductConfig.Title = "Quarno";
  ctx.catalog.entries = {{"UI/startQuarno", "Start "}, {"ui/stop", "Stop"}};
  EXPECT_EQ(RenderRunState(ctx, RunState::Stopped).runCaption, "Start Quarno");
  EXPECT_EQ(RenderRunState(ctx, RunState::Running).stopCaption, "Stop");
}

TEST_F(RunStateTest, GoodStartEndsRunning) {
  BothStartAtOnce();
  EXPECT_EQ(RunClicked(ctx), RunState::Running);
  EXPECT_THAT(rendered, ElementsAre(RunState::Starting, RunState::Running));
}

TEST_F(RunStateTest, FailedStartEndsStopped) {
  rt.launcher.Script("sc query vavireri", {Unreadable()});
  EXPECT_EQ(RunClicked(ctx), RunState::Stopped);
  EXPECT_THAT(rendered, ElementsAre(RunState::Starting, RunState::Stopped));
}

// An error leaves the services in a state nobody knows: the panel offers the same action again
// instead of staying busy.
TEST_F(RunStateTest, AnErrorDuringAnActionOffersItAgain) {
  rt.launcher.ScriptMissing("sc query");
  EXPECT_THROW(RunClicked(ctx), RunnerError);
  EXPECT_THAT(rendered, ElementsAre(RunState::Starting, RunState::Stopped));
  EXPECT_FALSE(ComputeStatusView(ctx).busy);

  rendered.clear();
  ctx.run.state = RunState::Running;
  EXPECT_THROW(StopClicked(ctx), RunnerError);
  EXPECT_THAT(rendered, ElementsAre(RunState::Stopping, RunState::Running));
  EXPECT_EQ(ctx.run.state, RunState::Running);
  EXPECT_TRUE(ctx.run.busyService.empty());
}

// The status bar's text through a start in which Apache starts and MySQL fails twice, then a stop.
TEST_F(RunStateTest, TheStatusFollowsEachServerThroughStartAndStop) {
  ctx.ApacheConfig.Status = "stopped";
  ctx.MysqlConfig.Status = "stopped";
  std::vector<std::string> seen;
  auto note = [&] {
    const StatusView v = ComputeStatusView(ctx);
    const std::string line = v.Of(ServerRole::Apache).line + " | " + v.Of(ServerRole::Mysql).line + " | " +
                             v.address + (v.busy ? " | busy" : "");
    if (seen.empty() || seen.back() != line) seen.push_back(line);
  };
  const auto watch = ctx.runStatusChanged.Connect(note);
  note();
  rt.launcher.Script("sc query vavireri", {Stopped(kApache), Running(kApache)});
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql)});
  EXPECT_EQ(RunClicked(ctx), RunState::Stopped);
  note();
  EXPECT_THAT(seen, ElementsAre("Apache（80）：已停止 | MySQL（3306）：已停止 | ",
                                "Apache（80）：已停止 | MySQL（3306）：已停止 |  | busy",
                                "Apache（80）：正在启动 | MySQL（3306）：已停止 |  | busy",
                                "Apache（80）：运行中 | MySQL（3306）：已停止 |  | busy",
                                "Apache（80）：运行中 | MySQL（3306）：正在启动 |  | busy",
                                "Apache（80）：运行中 | MySQL（3306）：启动失败 |  | busy",
                                "Apache（80）：运行中 | MySQL（3306）：启动失败 | "));

  seen.clear();
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql), Running(kMysql)});
  EXPECT_EQ(RunClicked(ctx), RunState::Running);
  note();
  EXPECT_EQ(seen.back(), "Apache（80）：运行中 | MySQL（3306）：运行中 | http://127.0.0.1:80/quarno/www/");
  EXPECT_EQ(StatusTooltip(ctx, "Quarno集成运行环境 1.3.5"),
            "Quarno集成运行环境 1.3.5\nApache（80）：运行中\nMySQL（3306）：运行中\n"
            "http://127.0.0.1:80/quarno/www/");

  seen.clear();
  ctx.UserConfiguration.EnableApacheAuth = true;  // the address shown never carries the account
  ctx.UserConfiguration.ApacheAuthAccount = "admin";
  rt.launcher.Script("sc query vavireri", {Running(kApache), Stopped(kApache)});
  rt.launcher.Script("sc query vozuzev", {Running(kMysql), Stopped(kMysql)});
  EXPECT_EQ(StopClicked(ctx), RunState::Stopped);
  note();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], "Apache（80）：运行中 | MySQL（3306）：运行中 |  | busy") << "the stop has begun";
  EXPECT_EQ(seen[1], "Apache（80）：正在停止 | MySQL（3306）：运行中 |  | busy");
  EXPECT_EQ(seen.back(), "Apache（80）：已停止 | MySQL（3306）：已停止 | ");
}

TEST_F(RunStateTest, StopOutcomes) {
  rt.launcher.Script("sc query vavireri", {Running(kApache), Stopped(kApache)});
  rt.launcher.Script("sc query vozuzev", {Running(kMysql), Stopped(kMysql)});
  EXPECT_EQ(StopClicked(ctx), RunState::Stopped);
  EXPECT_THAT(rendered, ElementsAre(RunState::Stopping, RunState::Stopped));

  // Apache stops, MySQL does not: Stopped as Apache is, with the stop offered for MySQL (and no visit
  // of a product whose web server is down).
  rendered.clear();
  rt.launcher.Script("sc query vavireri", {Running(kApache), Stopped(kApache)});
  rt.launcher.Script("sc query vozuzev", {Running(kMysql)});
  EXPECT_EQ(StopClicked(ctx), RunState::Stopped);
  EXPECT_THAT(rendered, ElementsAre(RunState::Stopping, RunState::Stopped));
  const ButtonsView half = CurrentButtons(ctx);
  EXPECT_TRUE(half.runEnabled);
  EXPECT_FALSE(half.visitEnabled);
  EXPECT_TRUE(half.stopEnabled);
  EXPECT_EQ(half.stopCaption, "停止");

  // Apache refuses to stop: both still run, and MySQL was not touched.
  rendered.clear();
  rt.launcher.Script("sc query vavireri", {Running(kApache)});
  rt.launcher.Script("sc query vozuzev", {Running(kMysql)});
  EXPECT_EQ(StopClicked(ctx), RunState::Running);
}

// Whenever a service of ours runs, the stop is offered in the window and in the tray, and the tray
// icon tells how much of the stack runs.
TEST_F(RunStateTest, AHalfStartedStackOffersTheStop) {
  ctx.ApacheConfig.Status = ctx.MysqlConfig.Status = "stopped";
  EXPECT_FALSE(CurrentButtons(ctx).stopEnabled);
  EXPECT_EQ(StackStateOf(ctx), StackState::Stopped);

  rt.launcher.Script("sc query vavireri", {Stopped(kApache), Running(kApache)});
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql)});
  EXPECT_EQ(RunClicked(ctx), RunState::Stopped);
  EXPECT_EQ(StackStateOf(ctx), StackState::Partial);
  const ButtonsView view = CurrentButtons(ctx);
  EXPECT_TRUE(view.runEnabled) << "a start can be tried again";
  EXPECT_FALSE(view.visitEnabled);
  EXPECT_TRUE(view.stopEnabled);
  EXPECT_TRUE(ComputeTrayActions(ctx).stopEnabled);
  EXPECT_TRUE(ComputeTrayActions(ctx).startEnabled);

  rt.launcher.Script("sc query vavireri", {Running(kApache), Stopped(kApache)});
  EXPECT_EQ(StopClicked(ctx), RunState::Stopped);
  EXPECT_EQ(CountCommands("net stop vavireri"), 1);
  EXPECT_EQ(CountCommands("net stop vozuzev"), 0) << "MySQL was not running";
  EXPECT_FALSE(CurrentButtons(ctx).stopEnabled);
  EXPECT_EQ(StackStateOf(ctx), StackState::Stopped);

  ctx.run.removing = true;  // nothing is offered while the services are being removed
  ctx.ApacheConfig.Status = "running";
  EXPECT_FALSE(CurrentButtons(ctx).stopEnabled);
}

// A port saved while a server runs is its port from the next start on; until then the server's port
// in use stays the one it listens on. One that does not run takes it at once.
TEST_F(RunStateTest, APortSavedWhileRunningAppliesAtTheNextStart) {
  ctx.ApacheConfig.Status = "running";
  ctx.MysqlConfig.Status = "stopped";
  const PortsApplied applied = ApplyPorts(
      ctx, {{{ServerRole::Apache, {"apache 端口", "41081"}}, {ServerRole::Mysql, {"mysql 端口", "3310"}}},
            std::nullopt});
  EXPECT_EQ(applied.refusal, "");
  EXPECT_THAT(applied.notes, ElementsAre("Apache 正在使用端口 80；新端口 41081 在下次启动时生效。"));
  EXPECT_EQ(ctx.UserConfiguration.ApachePort, 41081);
  EXPECT_EQ(ctx.ApacheConfig.Port, 80);
  EXPECT_EQ(ctx.MysqlConfig.Port, 3310);
  // The saved port is shown beside the one in use, as pending.
  EXPECT_EQ(ComputeStatusView(ctx).Of(ServerRole::Apache).line, "Apache（80→41081）：运行中");

  // A stop: the stopped server shows the port its next start takes.
  rt.launcher.Script("sc query vavireri", {Running(kApache), Stopped(kApache)});
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql)});
  EXPECT_EQ(StopClicked(ctx), RunState::Stopped);
  EXPECT_EQ(ctx.ApacheConfig.Port, 41081);

  // A start of a running server applies it too (it is restarted on the new configuration).
  ctx.ApacheConfig.Port = 80;
  ctx.ApacheConfig.Status = "running";
  BothStartAtOnce();
  rt.launcher.Script("sc query vavireri", {Running(kApache), Running(kApache), Stopped(kApache),
                                           Stopped(kApache), Running(kApache)});
  EXPECT_EQ(RunClicked(ctx), RunState::Running);
  EXPECT_EQ(ctx.ApacheConfig.Port, 41081);
  EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), "Listen 41081\r\n");
}

// Removing the services while one runs asks first; with both stopped it asks nothing.
TEST_F(RunStateTest, RemovingRunningServicesAsksFirst) {
  rt.launcher.Script("sc query vavireri", {Stopped(kApache)});
  rt.launcher.Script("sc query vozuzev", {Running(kMysql)});
  rt.prompter.yesNoAnswers = {false};
  EXPECT_FALSE(ConfirmUninstall(ctx));
  EXPECT_THAT(rt.prompter.questions,
              ElementsAre("服务正在运行。卸载服务会先停止它们，网站和数据库将无法访问。确定要卸载服务吗？"));

  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql)});
  EXPECT_TRUE(ConfirmUninstall(ctx));
  EXPECT_EQ(rt.prompter.questions.size(), 1u);
}

TEST_F(RunStateTest, RemovalEndsStoppedEvenWhenItFails) {
  std::vector<std::string> events;
  const auto authWatch = ctx.authInfoChanged.Connect([&] { events.push_back("auth row"); });
  rt.launcher.Script("sc query vavireri", {Stopped(kApache)});
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql)});

  ctx.run.state = RunState::Running;
  const auto runWatch = ctx.runStatusChanged.Connect([&] {
    events.push_back(ctx.run.removing ? "busy:" + rt.panel.text : "render");
    EXPECT_EQ(CurrentButtons(ctx).runEnabled, !ctx.run.removing);
  });

  EXPECT_FALSE(UninstallClicked(ctx)) << "both services are still registered";
  EXPECT_EQ(ctx.run.state, RunState::Stopped);
  EXPECT_THAT(events, ElementsAre("busy:", "auth row", "render"));
  EXPECT_EQ(CountCommands("sc delete vavireri"), 2);
  EXPECT_EQ(CountCommands("sc delete vozuzev"), 2);
  EXPECT_EQ(PanelLines().front(), "");
}

}  // namespace
}  // namespace runner::testing
