#include "core/services/start_stop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/error.h"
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
  EXPECT_THAT(rt.launcher.CommandLines(),
              ElementsAre("sc query vavireri", "sc qc vavireri", "net start vavireri", "sc query vavireri",
                          "sc query vozuzev", "sc qc vozuzev", "net start vozuzev", "sc query vozuzev"));
  for (const auto& request : rt.launcher.requests) EXPECT_TRUE(request.hidden) << request.commandLine;
  EXPECT_THAT(rt.sleeper.pauses, ElementsAre(3000, 3000));
  // Automatic port changes are off: nothing is probed.
  EXPECT_TRUE(rt.prober.probed.empty());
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
  EXPECT_THAT(rt.sleeper.pauses, ElementsAre(3000, 3000, 3000));
}

TEST_F(StartStopTest, MissingApacheIsInstalledFirst) {
  rt.launcher.Script("sc query vavireri", {Missing(), Missing(), Stopped(kApache), Running(kApache)});
  rt.launcher.ScriptOut(ctx.ApacheConfig.Exe + " -k install -n vavireri",
                        "The service is successfully installed.\r\n");
  rt.launcher.Script("sc query vozuzev", {Stopped(kMysql), Running(kMysql)});

  EXPECT_TRUE(StartServers(ctx));

  const auto lines = PanelLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[3], "正在安装服务：vavireri...成功安装服务。");
  EXPECT_EQ(lines[4], "正在启动服务：vavireri(P80)...端口:80...");
  EXPECT_EQ(lines[5], "成功启动服务，端口号为：80");
  EXPECT_THAT(rt.sleeper.pauses, ElementsAre(3000, 3000, 3000));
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
  rt.launcher.Script("sc query vavireri", {Stopped(kApache), Stopped(kApache), Stopped(kApache), Missing(),
                                           Missing(), Stopped(kApache), Running(kApache)});
  RegisteredElsewhere(kApache);
  rt.launcher.ScriptOut(ctx.ApacheConfig.Exe + " -k install -n vavireri", "installed\r\n");
  rt.prompter.yesNoAnswers = {true};

  EXPECT_TRUE(RestartService(ctx, kApache, false));

  EXPECT_THAT(PanelLines(),
              ElementsAre("服务安装路径不正确。", "正在停止服务：vavireri...服务已停止。",
                          "正在卸载服务：vavireri...成功卸载。", "正在安装服务：vavireri...成功安装服务。",
                          "正在启动服务：vavireri(P80)...端口:80...", "成功启动服务，端口号为：80"));
  EXPECT_EQ(CountCommands("sc delete vavireri"), 1);
  // After the removal, after the install and after the start.
  EXPECT_THAT(rt.sleeper.pauses, ElementsAre(3000, 3000, 3000));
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
  // The second attempt moves even though port 80 tested free (the failure's cause probed it again).
  EXPECT_THAT(rt.prober.probed, ElementsAre(80, 80, 81, 3306));
  EXPECT_EQ(ctx.ApacheConfig.Port, 81);
  EXPECT_EQ(ctx.UserConfiguration.ApachePort, 81);
  EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), "Listen 81\r\n");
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
