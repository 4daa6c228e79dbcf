#include "core/start/start_stop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "core/services/service_control.h"
#include "core/start/run_state.h"
#include "core/util/error.h"
#include "services_fixture.h"

namespace runner::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

class StartStopTest : public ServicesTest {
 protected:
  void RegisteredElsewhere(const std::string& name) {
    rt.launcher.ScriptOut("sc qc " + name,
                          "SERVICE_NAME: " + name +
                              "\r\n        BINARY_PATH_NAME   : /old/runtime/apache/bin/httpd -k "
                              "runservice\r\n");
  }
};

TEST_F(StartStopTest, BothStoppedGiveTheFullTranscript) {
  ctx.DebugMode = 1;
  rt.launcher.Script("sc query vavireri", {Stopped(kApache), Running(kApache)});
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql), Running(kMysql)});

  EXPECT_TRUE(StartServers(ctx));

  EXPECT_THAT(
      PanelLines(),
      ElementsAre("", "正在启动......", "已应用服务器配置。", "正在启动服务：vavireri(P80)...端口:80...",
                  "成功启动服务，端口号为：80", "正在启动服务：vozuzev(P3306)...端口:3306...",
                  "成功启动服务，端口号为：3306", "Quarno正在运行，点击“访问”按钮来使用。",
                  "你也可以直接在浏览器访问：http://127.0.0.1:80/quarno/www/"));
  // Services installed earlier (by an older build, say) get their restart on failure at each start.
  const std::string failure = " reset= 3600 actions= restart/2000/restart/5000/restart/10000/\"\"/0";
  EXPECT_THAT(rt.launcher.CommandLines(),
              ElementsAre("sc query vavireri", "sc qc vavireri", "sc failure vavireri" + failure,
                          "net start vavireri", "sc query vavireri", "sc query vozuzev", "sc qc vozuzev",
                          "sc failure vozuzev" + failure, "net start vozuzev", "sc query vozuzev"));
  for (const auto& request : rt.launcher.requests) EXPECT_TRUE(request.hidden) << request.commandLine;
  // Each server answered as soon as its service ran: no pause at all. After each start MySQL's
  // server had to greet.
  EXPECT_TRUE(rt.sleeper.pauses.empty());
  std::vector<std::string> asked;
  for (const auto& a : rt.prober.asked)
    asked.push_back(std::to_string(a.port) + (a.sign == AnswerSign::Greeting ? " greeting" : "") + " " +
                    std::to_string(a.timeoutMs));
  EXPECT_THAT(asked, ElementsAre("80 3000", "3306 greeting 3000"));
  // Automatic port changes are off: each port is only looked at once before its start (free).
  EXPECT_THAT(rt.prober.probed, ElementsAre(80, 3306));
  // The server files were regenerated before the start.
  EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), "Listen 80\r\n");
  EXPECT_EQ(rt.Read("mysql/my.ini"), "[mysqld]\r\nport=3306\r\n");
  const auto log = FlowLog();
  EXPECT_THAT(log, Contains("> RestartService: vavireri:force "));
  EXPECT_THAT(log, Contains("  RestartService Result: true"));
  EXPECT_EQ(ctx.ApacheConfig.Status, "running");
  EXPECT_EQ(ctx.MysqlConfig.Status, "running");
}

TEST_F(StartStopTest, RunningApacheIsStoppedFirst) {
  rt.launcher.Script("sc query vavireri", {Running(kApache), Running(kApache), Stopped(kApache),
                                           Stopped(kApache), Running(kApache)});
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql), Running(kMysql)});

  EXPECT_TRUE(StartServers(ctx));

  const auto lines = PanelLines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[3], "正在停止服务：vavireri...服务已停止。");
  EXPECT_EQ(lines[4], "正在启动服务：vavireri(P80)...端口:80...");
  EXPECT_EQ(CountCommands("net stop vavireri"), 1);
  EXPECT_TRUE(rt.sleeper.pauses.empty());
}

TEST_F(StartStopTest, MissingApacheIsInstalledFirst) {
  // Registered a moment after the installer ended: the wait asks once more.
  rt.launcher.Script("sc query vavireri",
                     {Missing(), Missing(), Missing(), Stopped(kApache), Running(kApache)});
  rt.launcher.ScriptOut(ctx.ApacheConfig.Exe + " -k install -n vavireri",
                        "The service is successfully installed.\r\n");
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql), Running(kMysql)});

  EXPECT_TRUE(StartServers(ctx));

  const auto lines = PanelLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[3], "正在安装服务：vavireri...成功安装服务。");
  EXPECT_EQ(lines[4], "正在启动服务：vavireri(P80)...端口:80...");
  EXPECT_EQ(lines[5], "成功启动服务，端口号为：80");
  EXPECT_THAT(rt.sleeper.pauses, ElementsAre(50));
  EXPECT_EQ(CountCommands(
                "sc failure vavireri reset= 3600 actions= restart/2000/restart/5000/restart/10000/\"\"/0"),
            1)
      << "set with the install, not once more";
}

TEST_F(StartStopTest, DecliningTheReinstallTwiceLeavesMysqlAlone) {
  rt.launcher.Script("sc query vavireri", {Stopped(kApache)});
  RegisteredElsewhere(kApache);
  rt.prompter.yesNoAnswers = {false, false};

  EXPECT_FALSE(StartServers(ctx));

  EXPECT_THAT(PanelLines(), ElementsAre("", "正在启动......", "已应用服务器配置。", "服务安装路径不正确。",
                                        "服务安装路径不正确。", "启动失败，请稍后重试。"));
  EXPECT_THAT(rt.prompter.questions,
              ElementsAre("服务安装路径不正确。是否重新安装？", "服务安装路径不正确。是否重新安装？"));
  EXPECT_FALSE(AnyCommandMentions("vozuzev"));
  EXPECT_EQ(CountCommands("net start vavireri"), 0);
  EXPECT_TRUE(rt.prompter.inputs.empty());
}

TEST_F(StartStopTest, AcceptedReinstallRemovesInstallsAndStarts) {
  // Before the removal, at its stop, at the removal and after the delete; the wait for the removal
  // and the install's own look; after the install; after the start.
  rt.launcher.Script("sc query vavireri", {Stopped(kApache), Stopped(kApache), Stopped(kApache), Missing(),
                                           Missing(), Missing(), Stopped(kApache), Running(kApache)});
  RegisteredElsewhere(kApache);
  rt.launcher.ScriptOut(ctx.ApacheConfig.Exe + " -k install -n vavireri", "installed\r\n");
  rt.prompter.yesNoAnswers = {true};

  EXPECT_TRUE(RestartService(ctx, kApache, Attempt::First));

  EXPECT_THAT(PanelLines(),
              ElementsAre("服务安装路径不正确。", "正在停止服务：vavireri...服务已停止。",
                          "正在卸载服务：vavireri...成功卸载。", "正在安装服务：vavireri...成功安装服务。",
                          "正在启动服务：vavireri(P80)...端口:80...", "成功启动服务，端口号为：80"));
  EXPECT_EQ(CountCommands("sc delete vavireri"), 1);
  // The removal, the install and the start each showed their outcome at the first look.
  EXPECT_TRUE(rt.sleeper.pauses.empty());
}

TEST_F(StartStopTest, SecondAttemptForcesAPortChange) {
  ctx.UserConfiguration.AutoChangePort = true;
  rt.launcher.Script("sc query vavireri",
                     {Stopped(kApache), Stopped(kApache), Stopped(kApache), Running(kApache)});
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql), Running(kMysql)});

  EXPECT_TRUE(StartServers(ctx));

  const auto lines = PanelLines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[3], "正在启动服务：vavireri(P80)...端口:80...失败。");
  EXPECT_EQ(lines[4], "错误日志 " + rt.Path("apache/logs/error.log") + " 中没有记录原因。");
  EXPECT_EQ(lines[5], "再次尝试启动服务：vavireri(P80)...更换端口...");
  EXPECT_EQ(lines[6], "成功启动服务，端口号为：81");
  EXPECT_EQ(lines[7], "正在启动服务：vozuzev(P3306)...端口:3306...");
  EXPECT_EQ(lines[10], "你也可以直接在浏览器访问：http://127.0.0.1:81/quarno/www/");
  // The second attempt moves even though port 80 tested free (the failure's cause probed it again);
  // each port is looked at once more right before its start.
  EXPECT_THAT(rt.prober.probed, ElementsAre(80, 80, 80, 81, 81, 3306, 3306));
  EXPECT_EQ(ctx.ApacheConfig.Port, 81);
  EXPECT_EQ(ctx.UserConfiguration.ApachePort, 81);
  EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), "Listen 81\r\n");
}

// One start writes httpd.conf once: after Apache's port is settled, whether the automatic change
// moved it or not.
TEST_F(StartStopTest, OneStartWritesHttpdConfOnce) {
  ctx.DebugMode = 1;
  for (const bool busy : {false, true}) {
    ctx.UserConfiguration.AutoChangePort = true;
    ctx.ApacheConfig.Port = ctx.UserConfiguration.ApachePort = 80;
    rt.prober.busy = busy ? std::vector<int>{80} : std::vector<int>{};
    rt.launcher.Script("sc query vavireri", {Stopped(kApache), Running(kApache)});
    rt.launcher.Script("sc query vozuzev", {Stopped(kMysql), Running(kMysql)});
    rt.console.text.clear();
    ASSERT_TRUE(StartServers(ctx));
    const auto log = FlowLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "    dest:" + rt.Path("apache/conf/httpd.conf")), 1) << busy;
    EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), busy ? "Listen 81\r\n" : "Listen 80\r\n");
  }
}

TEST_F(StartStopTest, WeakDatabasePasswordIsOfferedAfterAGoodStartOnly) {
  rt.Write("quarno/config/my.php", "<?php\n$config->db->password = '907315';\n");
  rt.launcher.Script("sc query vavireri", {Stopped(kApache), Running(kApache)});
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql), Running(kMysql)});
  rt.prompter.textAnswers = {std::nullopt};

  EXPECT_TRUE(StartServers(ctx));
  ASSERT_EQ(rt.prompter.inputs.size(), 1u);
  EXPECT_EQ(rt.prompter.inputs[0].initial.size(), 11u);

  // A failed start asks nothing (an unexpected input box fails the test).
  rt.launcher.Script("sc query vavireri", {Stopped(kApache)});
  EXPECT_FALSE(StartServers(ctx));
  EXPECT_EQ(rt.prompter.inputs.size(), 1u);
}

TEST_F(StartStopTest, UnreadableTemplateEndsTheStartBeforeAnyService) {
  std::filesystem::remove(rt.Path("runner/res/mysql/my.ini"));
  EXPECT_THROW(StartServers(ctx), RunnerError);
  EXPECT_TRUE(rt.launcher.requests.empty());
  EXPECT_THAT(PanelLines(), ElementsAre("", "正在启动......"));
}

// A service manager that refuses (here: the stand-ins' registry folder cannot be written) is named in
// one line before the sequence gives up, for a start as for a stop; Windows' own tool says no more
// than the system's text, which then stands for the reason (the stop test below).
TEST_F(StartStopTest, ARefusedServiceManagerIsNamedInOneLine) {
  const std::string refused =
      "[SC] OpenSCManager FAILED 5:\n\nAccess is denied.\n\n"
      "The services folder \"/var/lib/runner-services\" may not be written by this user: Permission denied\n";
  rt.launcher.ScriptOut("sc query vavireri", refused, 5);
  const std::string line =
      "服务管理拒绝了对服务 vavireri 的访问：The services folder \"/var/lib/runner-services\" may not be "
      "written by this user: Permission denied";

  EXPECT_FALSE(StartServers(ctx));
  EXPECT_THAT(PanelLines(),
              ElementsAre("", "正在启动......", "已应用服务器配置。", line, "启动失败，请稍后重试。"));
  EXPECT_EQ(ctx.ApacheConfig.Status, "unknown");
  EXPECT_FALSE(AnyCommandMentions("vozuzev"));

  rt.panel.text.clear();
  EXPECT_FALSE(StopServers(ctx));
  EXPECT_THAT(PanelLines(),
              ElementsAre("", "正在停止......", "正在停止服务：vavireri...无法获取服务状态。", line));
}

// A service manager and servers whose answers follow the clock (the sum of the pauses so far): each
// service is stopped until its "net start", and from then on in the state its timeline gives for the
// milliseconds since; its server answers from answersAt on and greets from greetsAt on.
class TimedStart : public Launcher, public PortProber {
 public:
  struct Timeline {
    std::function<LaunchResult(std::int64_t sinceStart)> state;
    std::int64_t answersAt;
    std::int64_t greetsAt;
    bool heldBefore;                        // the port answers before the start: someone else's server
    std::optional<std::int64_t> startedAt;  // set by "net start"
  };
  explicit TimedStart(RecordingSleeper& clock) : clock_(clock) {}

  LaunchResult Run(const LaunchRequest& request) override {
    const std::string& line = request.commandLine;
    for (auto& [name, t] : services) {
      if (line == "net start " + name) {
        t.startedAt = clock_.nowMs;
        if (onNetStart) onNetStart(name);
      }
      if (line == "sc qc " + name) return ScQc(name, registered.at(name));
      if (line == "sc query " + name) {
        queries.push_back(clock_.nowMs);
        return t.startedAt ? t.state(clock_.nowMs - *t.startedAt) : Stopped(name);
      }
    }
    return {};
  }
  // A connect is taken where the server would answer at once.
  ProbeResult Connect(int port) override {
    return Answers(port, AnswerSign::Accepting, 0, {}) ? ProbeResult::Accepted : ProbeResult::Refused;
  }
  bool Answers(int port, AnswerSign sign, int, const std::function<void()>&) override {
    for (auto& [name, t] : services) {
      if (port != ports.at(name)) continue;
      if (!t.startedAt) return t.heldBefore;
      const std::int64_t since = clock_.nowMs - *t.startedAt;
      return t.heldBefore || since >= (sign == AnswerSign::Greeting ? t.greetsAt : t.answersAt);
    }
    return false;
  }

  std::map<std::string, Timeline> services;
  std::map<std::string, int> ports = {{kApache, 80}, {kMysql, 3306}};
  std::map<std::string, std::string> registered;  // each service's command line, as "sc qc" shows it
  std::vector<std::int64_t> queries;              // when "sc query" was asked
  std::function<void(const std::string&)> onNetStart;

 private:
  RecordingSleeper& clock_;
};

// A service whose state is before until the moment at and after from then on; its server answers
// from answersAt on and greets from greetsAt on.
TimedStart::Timeline Becomes(LaunchResult before, std::int64_t at, LaunchResult after, std::int64_t answersAt,
                             std::int64_t greetsAt, bool heldBefore = false) {
  return {[=](std::int64_t since) { return since < at ? before : after; }, answersAt, greetsAt, heldBefore,
          std::nullopt};
}

class StartWaitTest : public StartStopTest {
 protected:
  void SetUp() override {
    StartStopTest::SetUp();
    ctx.sv.launcher = &world;
    ctx.sv.prober = &world;
    world.registered = {{kApache, "\"" + ctx.ApacheConfig.Exe + "\" -k runservice"},
                        {kMysql, "\"" + ctx.MysqlConfig.Exe + "\" --defaults-file=x " + kMysql}};
  }
  // Starts one service; the pauses it made in all.
  int StartAndSumPauses(const std::string& name, bool expected) {
    EXPECT_EQ(RestartService(ctx, name, Attempt::First), expected);
    int sum = 0;
    for (int ms : rt.sleeper.pauses) sum += ms;
    return sum;
  }
  TimedStart world{rt.sleeper};
};

// The wait after net start ends at the first look that shows the outcome: the service runs and its
// server answers (MySQL's greets), or the service stopped. Looks come 50 ms apart.
TEST_F(StartWaitTest, EndsAsSoonAsTheOutcomeShows) {
  struct Case {
    const char* what;
    const char* service;
    TimedStart::Timeline timeline;
    bool started;
    int waitedMs;
  };
  const std::vector<Case> cases = {
      {"running and answering at once", kApache, Becomes(Running(kApache), 0, Running(kApache), 0, 0), true,
       0},
      {"pending, then running; answers later", kApache,
       Becomes(StartPending(kApache), 100, Running(kApache), 250, 9999), true, 250},
      // MySQL's port opens before it has finished starting: only its greeting counts.
      {"MySQL's port open, greeting later", kMysql, Becomes(Running(kMysql), 0, Running(kMysql), 0, 400),
       true, 400},
      {"stopped at once: failed", kApache, Becomes(Stopped(kApache), 0, Stopped(kApache), 0, 0), false, 0},
      {"running, then died", kMysql, Becomes(Running(kMysql), 150, Stopped(kMysql), 9999, 9999), false, 150},
  };
  for (const Case& c : cases) {
    rt.sleeper.pauses.clear();
    world.services = {{c.service, c.timeline}};
    EXPECT_EQ(StartAndSumPauses(c.service, c.started), c.waitedMs) << c.what;
    for (int ms : rt.sleeper.pauses) EXPECT_LE(ms, 50) << c.what;
  }
}

// Without a sign of the outcome the wait lasts what the fixed pause lasted, and the status at that
// moment decides: a service that runs while someone else held its port before the start is taken as
// started, and a failure just before the bound is still seen. A server that runs but never answers
// (nor greets) is not started.
TEST_F(StartWaitTest, WithoutASignTheBoundDecides) {
  struct Case {
    const char* what;
    TimedStart::Timeline timeline;
    bool started;
  };
  const std::vector<Case> cases = {
      {"never answers", Becomes(Running(kMysql), 0, Running(kMysql), 9999, 9999), false},
      {"port open, never greets", Becomes(Running(kMysql), 0, Running(kMysql), 0, 9999), false},
      {"port held before the start", Becomes(Running(kMysql), 0, Running(kMysql), 0, 0, true), true},
      {"stops at the bound", Becomes(Running(kMysql), 3000, Stopped(kMysql), 0, 0, true), false},
  };
  for (const Case& c : cases) {
    rt.sleeper.pauses.clear();
    world.queries.clear();
    world.services = {{kMysql, c.timeline}};
    EXPECT_EQ(StartAndSumPauses(kMysql, c.started), 3000) << c.what;
    // The last look comes at the bound.
    ASSERT_FALSE(world.queries.empty()) << c.what;
    EXPECT_EQ(world.queries.back() - world.queries.front(), 3000) << c.what;
  }
}

// A database that runs but has not answered when the wait ends is reported as not started, with the
// cause and its log's new lines; it is not tried again (it may still be starting, and another start
// would only begin anew), the start gives up, and its state reads failed, not running.
TEST_F(StartWaitTest, AServerThatNeverAnswersIsNotStarted) {
  rt.Write("mysql/mysql_error.log", "[Note] an earlier run\n");
  world.services = {{kApache, Becomes(Running(kApache), 0, Running(kApache), 0, 0)},
                    {kMysql, Becomes(Running(kMysql), 0, Running(kMysql), 9999, 9999)}};
  // The server writes its first note as it starts.
  world.onNetStart = [&](const std::string& name) {
    if (name == kMysql) rt.Write("mysql/mysql_error.log", "[Note] an earlier run\n[Note] Starting\n");
  };

  EXPECT_FALSE(StartServers(ctx));

  const std::string log = rt.Path("mysql/mysql_error.log");
  const std::vector<std::string> lines = PanelLines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[5], "正在启动服务：vozuzev(P3306)...端口:3306...失败。");
  EXPECT_EQ(lines[6], "MySQL 在端口 3306 上 3 秒内没有应答，可能仍在启动：请查看它的日志 " + log);
  EXPECT_EQ(lines[7], "    [Note] Starting");
  EXPECT_EQ(lines.back(), "启动失败，原因见上。");
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("成功启动服务，端口号为：3306"), std::string::npos) << line;
    EXPECT_EQ(line.find("正在运行"), std::string::npos) << line;
    EXPECT_EQ(line.find("再次尝试"), std::string::npos) << line;
  }
  EXPECT_EQ(ctx.MysqlConfig.Status, "running");  // the service itself does run
  EXPECT_EQ(ServerStateOf(ctx, kMysql), ServerState::Failed);
  EXPECT_EQ(StackStateOf(ctx), StackState::Partial);
}

// A service still starting at the bound is asked on as a status query asks a pending one: 100 ms
// apart, until it has settled.
TEST_F(StartWaitTest, StillPendingAtTheBoundIsPolledOn) {
  world.services = {{kApache, Becomes(StartPending(kApache), 3400, Running(kApache), 0, 0)}};
  EXPECT_EQ(StartAndSumPauses(kApache, true), 3400);
  const std::vector<int>& pauses = rt.sleeper.pauses;
  ASSERT_EQ(pauses.size(), 64u);
  EXPECT_TRUE(std::all_of(pauses.begin(), pauses.begin() + 60, [](int ms) { return ms == 50; }));
  EXPECT_TRUE(std::all_of(pauses.begin() + 60, pauses.end(), [](int ms) { return ms == 100; }));
  EXPECT_EQ(ctx.ApacheConfig.Status, "running");
}

// While net start and the wait after it run, the window can say what is awaited: first the service,
// then, once it runs, its server at its port, the seconds counted from net start; nothing afterwards.
TEST_F(StartWaitTest, TheWaitIsNamedWhileItLasts) {
  world.services = {{kMysql, Becomes(StartPending(kMysql), 1200, Running(kMysql), 1300, 2500)}};
  std::vector<std::string> said;
  const auto watch = ctx.runStatusChanged.Connect([&] {
    const std::string text = WaitText(ctx);
    if (said.empty() || said.back() != text) said.push_back(text);
  });
  ctx.run.state = RunState::Starting;
  EXPECT_TRUE(RestartService(ctx, kMysql, Attempt::First));
  EXPECT_THAT(said, ElementsAre("等待 MySQL 服务启动… 0 秒", "等待 MySQL 在端口 3306 应答… 1 秒", ""));
  EXPECT_EQ(ctx.run.wait.kind, WaitKind::None);

  said.clear();
  ctx.sv.launcher = &rt.launcher;
  rt.launcher.Script("sc query vavireri", {Running(kApache), Stopped(kApache)});
  ctx.run.state = RunState::Stopping;
  EXPECT_TRUE(StopService(ctx, kApache));
  EXPECT_THAT(said, ElementsAre("等待 Apache 服务停止… 0 秒", ""));
}

TEST_F(StartStopTest, StopWithApacheMissingGoesOnToMysql) {
  rt.launcher.Script("sc query vavireri", {Missing()});
  rt.launcher.Script("sc query vozuzev", {Running(kMysql), Stopped(kMysql)});
  EXPECT_TRUE(StopServers(ctx));
  EXPECT_THAT(PanelLines(), ElementsAre("", "正在停止......", "正在停止服务：vavireri...服务没有安装。",
                                        "正在停止服务：vozuzev...服务已停止。"));
  EXPECT_EQ(CountCommands("net stop vozuzev"), 1);
}

TEST_F(StartStopTest, StopWithApacheUnknownLeavesMysqlRunning) {
  rt.launcher.Script("sc query vavireri", {Unreadable()});
  EXPECT_FALSE(StopServers(ctx));
  EXPECT_THAT(PanelLines(), ElementsAre("", "正在停止......", "正在停止服务：vavireri...无法获取服务状态。",
                                        "服务管理拒绝了对服务 vavireri 的访问：Access is denied."));
  EXPECT_FALSE(AnyCommandMentions("vozuzev"));
}

}  // namespace
}  // namespace runner::testing
