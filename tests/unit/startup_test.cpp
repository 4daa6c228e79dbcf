/*
 * Tests how the runner opens, lays out its runtime and closes, with faked processes, prompts and
 * panel over real files in a test directory. A fixture first sets up a healthy installation with
 * both services running, and a test then changes what it needs before it makes the call. Some
 * tests call LoadConfig and then InitRuntimeLayout, others RunStartup for the whole opening, with
 * RunClose after it where closing matters. What happened is read back from the outcome, the
 * context, the panel lines, the prompter's messages, the recorded launch requests and the files on
 * disk. Scripted answers must therefore be in place before the call that consumes them.
 */
#include "core/lifecycle/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config/settings.h"
#include "core/lifecycle/config_files.h"
#include "core/lifecycle/runtime_init.h"
#include "core/links/links.h"
#include "core/ports/port_rules.h"
#include "core/start/run_state.h"
#include "core/util/error.h"
#include "fakes.h"
#include "runner_version.h"

namespace runner::testing {
namespace {

// The version texts are single lines. SetUp adds a line break, and for PHP a second line, to what
// the commands print, while the tests expect exactly these texts, so only the first output line
// may reach the panel and PhpConfig.Version.
constexpr const char* kPhpVersion = "PHP 8.2.7 (cli) (built: Jun  9 2023)";
constexpr const char* kApacheVersion = "Server version: Apache/2.4.57 (Debian)";
constexpr const char* kMysqlVersion = "mysqld  Ver 10.11.6-MariaDB-0+deb12u1 for debian-linux-gnu";
// Holds both the access account and its password, so a start-up finds nothing to fill in. Tests
// compare the file with this text byte for byte, which exposes a rewrite that changes anything.
constexpr const char* kSavedSettings =
    "{\"LastRunTime\":45000.5,\"language\":\"en\",\"ApacheAuthAccount\":\"keep\",\"ApacheAuthPassword\":"
    "\"kept\"}";

// A complete runtime on disk: config.ini, the language file, templates, the products, and the answers
// of the service tool, the prerequisite detector and the version commands.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt.WriteMinimalRuntime();
    rt.WriteProducts({"quarno"});
    // The prerequisite check passes on the upper-case word INSTALLED within the detector's output;
    // an empty output, or one with the word in lower case, counts as missing.
    rt.launcher.ScriptOut(rt.Location() + "runner/vc_detector", "VC++ runtime: INSTALLED");
    // Both services run by default. A test that needs another state scripts the same command
    // again, and that later script takes the place of this one.
    rt.launcher.Script("sc query vavireri", {ScQuery("vavireri", ScState::Running)});
    rt.launcher.Script("sc query vozuzev", {ScQuery("vozuzev", ScState::Running)});
    rt.launcher.ScriptOut(rt.Location() + "php/php --version", std::string(kPhpVersion) + "\nCopyright\n");
    rt.launcher.ScriptOut(rt.Location() + "apache/bin/httpd -v", std::string(kApacheVersion) + "\n");
    rt.launcher.ScriptOut(rt.Location() + "mysql/bin/mysqld --version", std::string(kMysqlVersion) + "\n");
  }

  // Precondition: skip is at most the number of panel lines, since begin() plus a larger offset
  // would be undefined. After InitRuntimeLayout alone a skip of 4 drops the empty first entry and
  // the three server versions; after RunStartup a skip of 2 drops the empty entry and the title
  // line.
  std::vector<std::string> PanelAfter(std::size_t skip) const {
    std::vector<std::string> lines = rt.panel.Lines();
    return std::vector<std::string>(lines.begin() + static_cast<long>(skip), lines.end());
  }

  // Collects what was passed to htpasswd as input, one entry per run. An empty vector means the
  // tool never ran, which differs from an entry holding an empty password.
  std::vector<std::string> HtpasswdInputs() const {
    std::vector<std::string> inputs;
    for (const LaunchRequest& r : rt.launcher.requests) {
      if (r.commandLine.find("htpasswd") != std::string::npos) inputs.push_back(r.input);
    }
    return inputs;
  }

  // Must stay declared before ctx: members are initialised in declaration order, and ctx refers
  // into this object. GoogleTest builds a new fixture for each test, so scripts and files do not
  // carry over.
  TestRuntime rt;
  Context& ctx = rt.ctx;
};

// The settings have to be loaded before the layout is made, because the layout hands the saved
// password to htpasswd.
TEST_F(StartupTest, InitReportsVersionsAndLocationForOneProduct) {
  rt.Write("runner/config.user.json", kSavedSettings);
  LoadConfig(ctx);
  InitRuntimeLayout(ctx);
  EXPECT_EQ(rt.panel.Lines(),
            (std::vector<std::string>{"", std::string("php版本：") + kPhpVersion,
                                      std::string("apache版本：") + kApacheVersion,
                                      std::string("mysql版本：") + kMysqlVersion, "Quarno版本：  1.2.3 ", "",
                                      "当前目录：" + rt.Location()}));
  EXPECT_EQ(ctx.ApacheConfig.Status, "running");
  EXPECT_EQ(ctx.PhpConfig.Version, kPhpVersion);
  EXPECT_TRUE(rt.Exists("apache/conf/httpd.conf"));
  EXPECT_TRUE(rt.Exists("quarno/www/.qnaccess"));
  // Exactly one run, with the saved password: a generated one would show up here as another text.
  EXPECT_EQ(HtpasswdInputs(), std::vector<std::string>{"kept"});
  EXPECT_EQ(rt.Read("runner/config.user.json"), kSavedSettings) << "nothing to complete, nothing saved";
}

// Copies an interrupted write left beside my.php or in a web folder may hold secrets and be served:
// the start-up removes those of writers that no longer run, and nothing else.
TEST_F(StartupTest, InitRemovesTheCopiesOfInterruptedWrites) {
  rt.Write("runner/config.user.json", kSavedSettings);
  LoadConfig(ctx);
  // The name carries the writer's process id, and the two names differ in nothing else. So the id
  // alone can decide that the copy of the ended process goes and the copy of the live one stays.
  const std::string stale = ".htrunner-tmp-" + std::to_string(EndedProcessId()) + "-1-0";
  const std::string running =  // a writer that still runs
      ".htrunner-tmp-" + std::to_string(OtherRunningProcessId()) + "-1-0";
  for (const char* folder : {"quarno/config/", "htdocs/", "apache/auth/", "runner/"}) {
    rt.Write(folder + stale, "$config->db->password = 'secret';");
    rt.Write(folder + running, "in progress");
  }
  InitRuntimeLayout(ctx);
  for (const char* folder : {"quarno/config/", "htdocs/", "apache/auth/", "runner/"}) {
    EXPECT_FALSE(rt.Exists(folder + stale)) << folder;
    EXPECT_TRUE(rt.Exists(folder + running)) << folder;
  }
}

// With three products each version line is labelled by a single letter, where a lone product gets
// its full name: "Q版本" here against "Quarno版本" above.
TEST_F(StartupTest, InitReportsTheThreeProductsOfTheBundle) {
  rt.WriteProducts({"quarno", "paldor", "vostrel"});
  LoadConfig(ctx);
  InitRuntimeLayout(ctx);
  const std::vector<std::string> lines = PanelAfter(4);
  EXPECT_EQ(lines, (std::vector<std::string>{"Q版本：  1.2.3 ", "P版本：paldor-v", "V版本：vostrel-v", "",
                                             "当前目录：" + rt.Location()}));
  EXPECT_TRUE(rt.Exists("vostrel/www/.qnaccess"));
}

// No settings file exists yet, so account and password both have to be made up, used and stored
// during this one call.
TEST_F(StartupTest, AFirstRunCompletesTheAccountAndSavesIt) {
  LoadConfig(ctx);
  InitRuntimeLayout(ctx);
  EXPECT_EQ(ctx.UserConfiguration.ApacheAuthAccount, "quarno");
  // The expected password has eleven characters for an argument of 10, so the argument is not the
  // length of the result.
  EXPECT_EQ(ctx.UserConfiguration.ApacheAuthPassword, "1234567890a");  // RandomPassword(10)
  const std::string saved = rt.Read("runner/config.user.json");
  EXPECT_NE(saved.find("\"ApacheAuthAccount\":\"quarno\""), std::string::npos) << saved;
  EXPECT_EQ(HtpasswdInputs(), std::vector<std::string>{"1234567890a"});
}

// The product version has to be read before the first server or access file is written; a failure
// at this point then leaves no half-made layout behind.
TEST_F(StartupTest, InitStopsAtAMissingVersionFileBeforeWritingAnything) {
  std::filesystem::remove(rt.root / "quarno/VERSION");
  LoadConfig(ctx);
  EXPECT_THROW(InitRuntimeLayout(ctx), RunnerError);
  EXPECT_FALSE(rt.Exists("apache/conf/httpd.conf"));
  EXPECT_FALSE(rt.Exists("apache/auth/.htaccess"));
}

// Written with try and catch instead of EXPECT_THROW because the message matters too: it must
// contain the full command line that printed nothing.
TEST_F(StartupTest, AVersionCommandThatPrintsNothingIsAnErrorNamingIt) {
  rt.launcher.ScriptOut(rt.Location() + "apache/bin/httpd -v", "");
  LoadConfig(ctx);
  try {
    InitRuntimeLayout(ctx);
    // FAIL() records the failure and returns from the test. It throws nothing by default, so the
    // handler below cannot mistake it for the expected error.
    FAIL() << "no error";
  } catch (const RunnerError& e) {
    EXPECT_NE(std::string(e.what()).find(rt.Location() + "apache/bin/httpd -v"), std::string::npos)
        << e.what();
  }
  // The access files come after the version commands, so an empty answer leaves none of them
  // written.
  EXPECT_FALSE(rt.Exists("htdocs/.qnaccess"));
}

TEST_F(StartupTest, BothServicesRunningOpensInTheRunningState) {
  const StartupOutcome outcome = RunStartup(ctx);
  EXPECT_FALSE(outcome.quit);
  EXPECT_EQ(outcome.error, "");
  EXPECT_TRUE(outcome.running);
  EXPECT_TRUE(outcome.backupEnabled);
  EXPECT_FALSE(outcome.initBatEnabled);
  EXPECT_TRUE(outcome.flowChartVisible);
  EXPECT_FALSE(outcome.runCommandsVisible);
  // Index 0 is the empty entry before the first line break, so the title is at 1 and the PHP
  // version at 2.
  EXPECT_EQ(rt.panel.Lines()[1], std::string("控制面板 ") + kRunnerVersion);
  EXPECT_EQ(rt.panel.Lines()[2], std::string("php版本：") + kPhpVersion);
  EXPECT_TRUE(rt.prompter.messages.empty());
}

// Reopened while both run, after ports were saved for the next start: the servers listen where their
// start put them (the files it wrote say so), and that is what the window, the visit and the files
// made now go by; the saved ports wait, shown as pending.
TEST_F(StartupTest, AReopenWhileRunningKeepsThePortsInUseAndShowsTheSavedOnesAsPending) {
  rt.Write("apache/conf/httpd.conf", "Listen 127.0.0.1:23080\r\n");
  rt.Write("mysql/my.ini", "port=23306\r\n");
  rt.Write("runner/config.user.json", "{\"apache\":{\"port\":23081},\"mysql\":{\"port\":23307}}");
  const StartupOutcome outcome = RunStartup(ctx);
  ASSERT_EQ(outcome.error, "");
  EXPECT_TRUE(outcome.running);
  EXPECT_EQ(ctx.ApacheConfig.Port, 23080);
  EXPECT_EQ(ctx.MysqlConfig.Port, 23306);
  // ApacheConfig.Port holds the port in use and UserConfiguration.ApachePort the saved one.
  // PendingPort returns the saved port where the two differ, here 23081 against 23080, and 0 where
  // they agree.
  EXPECT_EQ(PendingPort(ctx, ServerRole::Apache), 23081);
  // rfind with position 0 can match only at the start, so the comparison with 0 asks whether the
  // address begins with this text.
  EXPECT_EQ(ProductAddress(ctx).rfind("http://127.0.0.1:23080/", 0), 0u) << ProductAddress(ctx);
  const StatusView view = ComputeStatusView(ctx);
  EXPECT_EQ(view.Of(ServerRole::Apache).line, "Apache（23080→23081）：运行中");
  EXPECT_EQ(view.Of(ServerRole::Mysql).line, "MySQL（23306→23307）：运行中");
  // The files made at start-up keep the running servers' ports: the product still finds its database.
  EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), "Listen 127.0.0.1:23080\r\n");
  EXPECT_EQ(rt.Read("mysql/my.ini"), "port=23306\r\n");
  // Nothing wrote php.ini before the opening, so this file was made by it, and it carries MySQL's
  // port in use, 23306, not the saved 23307.
  EXPECT_EQ(rt.Read("php/php.ini"), "mysqli.default_port=23306\r\n");
  EXPECT_NE(rt.Read("quarno/config/my.php").find("'23306'"), std::string::npos);
  EXPECT_EQ(ctx.UserConfiguration.ApachePort, 23081) << "the saved port stays saved";
}

// A stopped server, or a running one whose file tells nothing, takes its saved port.
TEST_F(StartupTest, WhereNothingRunsOrTheFileTellsNothingTheSavedPortIsInUse) {
  // Apache is the stopped server here: its file still names 23080, yet the saved 23081 must win.
  // MySQL keeps running, but its file has no port line to read.
  rt.launcher.Script("sc query vavireri", {ScQuery("vavireri", ScState::Stopped)});
  rt.Write("apache/conf/httpd.conf", "Listen 127.0.0.1:23080\r\n");
  rt.Write("mysql/my.ini", "# edited by hand\r\n");
  rt.Write("runner/config.user.json", "{\"apache\":{\"port\":23081},\"mysql\":{\"port\":23307}}");
  ASSERT_EQ(RunStartup(ctx).error, "");
  EXPECT_EQ(ctx.ApacheConfig.Port, 23081);
  EXPECT_EQ(ctx.MysqlConfig.Port, 23307);
  // Used and saved port are now the same number, 23081 for Apache, so nothing is pending.
  EXPECT_EQ(PendingPort(ctx, ServerRole::Apache), 0);
  EXPECT_EQ(PendingPort(ctx, ServerRole::Mysql), 0);
}

TEST_F(StartupTest, OneServiceRunningOpensStopped) {
  // Apache still runs, which is not enough: the running state needs both services.
  rt.launcher.Script("sc query vozuzev", {ScQuery("vozuzev", ScState::Stopped)});
  // The initbat entry belongs to initBatEnabled below; the fixture's plain product set leaves that
  // flag false in the test with both services running.
  rt.WriteProducts({"quarno", "paldor", "vostrel"}, 1, "initbat=bin/init\n");
  const StartupOutcome outcome = RunStartup(ctx);
  EXPECT_EQ(outcome.error, "");
  EXPECT_FALSE(outcome.running);
  EXPECT_TRUE(outcome.initBatEnabled);
  EXPECT_FALSE(outcome.flowChartVisible);
  EXPECT_TRUE(outcome.runCommandsVisible);
}

TEST_F(StartupTest, AnInstallPathWithOtherCharactersEndsTheProgramUntouched) {
  // The hyphen in "bad-dir" breaks the rule, since the path may hold only digits, letters and
  // underscores. The folder needs no Chinese characters to be refused.
  ctx.exePath = rt.Path("bad-dir/runner_panel");
  rt.Write("bad-dir/runner/config.user.json", kSavedSettings);
  rt.Write("bad-dir/runner/languages/zh_cn.ini", "");
  const StartupOutcome outcome = RunStartup(ctx);
  EXPECT_TRUE(outcome.quit);
  EXPECT_EQ(rt.prompter.messages,
            std::vector<std::string>{
                "无法安装启动服务，因为当前程序所在路径包含中文等特殊字符。程序所在路径必须仅包含"
                "数字、大小写字母或下划线，请修改路径后重试。"});
  // The path is judged before any process is launched, so not even the prerequisite detector runs.
  EXPECT_TRUE(rt.launcher.requests.empty());
  EXPECT_EQ(rt.Read("bad-dir/runner/config.user.json"), kSavedSettings);
}

TEST_F(StartupTest, AMissingPrerequisiteDeclinedEndsTheProgramSilently) {
  rt.Write("runner/config.user.json", kSavedSettings);
  // Contains "installed" in lower case only and must count as missing; a search that ignored case
  // would let the start go on.
  rt.launcher.ScriptOut(rt.Location() + "runner/vc_detector", "runtime installed? no");
  rt.prompter.yesNoAnswers.push_back(false);
  const StartupOutcome outcome = RunStartup(ctx);
  EXPECT_TRUE(outcome.quit);
  EXPECT_EQ(rt.prompter.questions,
            std::vector<std::string>{"检查到没有安装VC++运行环境，将无法继续使用。是否立即安装？"});
  EXPECT_TRUE(rt.prompter.messages.empty());
  EXPECT_EQ(rt.launcher.requests.size(), 1u) << "the detector only";
  EXPECT_EQ(rt.Read("runner/config.user.json"), kSavedSettings);
}

TEST_F(StartupTest, APrerequisiteThatStaysMissingAfterInstallingEndsTheProgram) {
  // This answer serves both looks at the detector, the one before the installation and the one
  // after it, so the prerequisite stays missing although the user agreed.
  rt.launcher.ScriptOut(rt.Location() + "runner/vc_detector", "");
  rt.prompter.yesNoAnswers.push_back(true);
  const StartupOutcome outcome = RunStartup(ctx);
  EXPECT_TRUE(outcome.quit);
  EXPECT_EQ(rt.prompter.messages, std::vector<std::string>{"VC++运行环境安装失败。"});
  // Detector, installer, detector again. The assertion also guards the indexing below, because it
  // ends the test if fewer requests were recorded.
  ASSERT_EQ(rt.launcher.requests.size(), 3u);
  EXPECT_NE(rt.launcher.requests[1].commandLine.find("vc_redist"), std::string::npos);
  EXPECT_FALSE(rt.launcher.requests[1].hidden) << "the installer shows its own window";
}

TEST_F(StartupTest, APrerequisiteInstalledOnRequestLetsTheStartGoOn) {
  // The two answers are given in turn: the first look finds nothing, the second, after the
  // installer ran, finds INSTALLED.
  rt.launcher.Script(rt.Location() + "runner/vc_detector", {{"", "", 0}, {"INSTALLED", "", 0}});
  rt.prompter.yesNoAnswers.push_back(true);
  const StartupOutcome outcome = RunStartup(ctx);
  EXPECT_FALSE(outcome.quit);
  EXPECT_TRUE(outcome.running);
}

TEST_F(StartupTest, AnErrorInAStepIsShownAndStopsTheSequence) {
  rt.Write("runner/config.user.json", kSavedSettings);
  // The mode is not a number, which makes reading the configuration fail before the panel gets its
  // first line.
  rt.Write("runner/config.ini", "[debug]\nmode=x\n");
  StartupOutcome outcome = RunStartup(ctx);
  // An error does not quit: quit stays false and the text goes into outcome.error, with one
  // message box showing the same text. Only the path and prerequisite checks end the program.
  EXPECT_FALSE(outcome.quit);
  EXPECT_NE(outcome.error, "");
  EXPECT_EQ(rt.prompter.messages, std::vector<std::string>{outcome.error});
  EXPECT_EQ(rt.panel.text, "") << "stopped before the first line";
  EXPECT_TRUE(rt.launcher.requests.empty());
  RunClose(ctx);  // the window opened, so it closes the usual way
  // Closing after an opening that broke off must not save, or the user's file would be replaced
  // from settings that were never completely set up.
  EXPECT_EQ(rt.Read("runner/config.user.json"), kSavedSettings);
}

TEST_F(StartupTest, AnErrorInTheRuntimeLayoutLeavesTheStoppedState) {
  std::filesystem::remove(rt.root / "quarno/VERSION");
  const StartupOutcome outcome = RunStartup(ctx);
  EXPECT_NE(outcome.error.find("VERSION"), std::string::npos) << outcome.error;
  // The scripted services do run, yet the outcome says otherwise, because the sequence broke off
  // in the layout; backup stays disabled for the same reason.
  EXPECT_FALSE(outcome.running);
  EXPECT_FALSE(outcome.backupEnabled);
  EXPECT_EQ(rt.prompter.messages.size(), 1u);
}

TEST_F(StartupTest, CloseSavesAndTellsThatRunningServicesStayUp) {
  ASSERT_EQ(RunStartup(ctx).error, "");
  // The opening has saved a completed account already. With that file removed, its presence after
  // RunClose proves that closing writes the settings itself.
  std::filesystem::remove(rt.root / "runner/config.user.json");
  ASSERT_EQ(ctx.run.state, RunState::Running) << "both services were found running";
  RunClose(ctx);
  EXPECT_EQ(rt.prompter.messages,
            std::vector<std::string>{"退出后服务会在后台继续运行，要停止服务请重新打开此程序进行操作。"});
  EXPECT_TRUE(rt.Exists("runner/config.user.json"));
  // Closing also lets go of the loaded configuration, so code that runs after RunClose must not
  // use ctx.Ini.
  EXPECT_EQ(ctx.Ini, nullptr);
}

TEST_F(StartupTest, CloseWhileStoppedSavesSilently) {
  ASSERT_EQ(RunStartup(ctx).error, "");
  std::filesystem::remove(rt.root / "runner/config.user.json");
  // The services found running were stopped since.
  ctx.run.state = RunState::Stopped;
  // The statuses have to change along with the run state: a stopped panel with one status still at
  // "running" does give a tip, as the next test shows.
  ctx.ApacheConfig.Status = ctx.MysqlConfig.Status = "stopped";
  RunClose(ctx);
  EXPECT_TRUE(rt.prompter.messages.empty());
  EXPECT_TRUE(rt.Exists("runner/config.user.json"));
}

// Stopped with one service left running (a start that got only Apache up, MySQL ended behind the
// panel's back): the tip names the one that keeps running, and the one that does not, in the words of
// each front end.
TEST_F(StartupTest, CloseWithOneServiceRunningNamesTheOneThatStaysUp) {
  ASSERT_EQ(RunStartup(ctx).error, "");
  ctx.run.state = RunState::Stopped;
  ctx.MysqlConfig.Status = "stopped";
  RunClose(ctx);
  EXPECT_EQ(rt.prompter.messages,
            std::vector<std::string>{
                "退出后 Apache 会在后台继续运行（MySQL 没有运行），要停止它请重新打开此程序进行操作。"});

  // A status other than "running" counts as not running, so "failed" gives the same wording as
  // "stopped". The front end decides whether the advice is to reopen the program or to run
  // runnerctl stop.
  const struct {
    const char* apache;
    const char* mysql;
    FrontEnd frontEnd;
    const char* tip;
  } cases[] = {
      {"stopped", "running", FrontEnd::Panel,
       "退出后 MySQL 会在后台继续运行（Apache 没有运行），要停止它请重新打开此程序进行操作。"},
      {"running", "failed", FrontEnd::Terminal,
       "Apache 会在后台继续运行（MySQL 没有运行），要停止它请运行 runnerctl stop。"},
      {"stopped", "running", FrontEnd::Terminal,
       "MySQL 会在后台继续运行（Apache 没有运行），要停止它请运行 runnerctl stop。"},
      {"running", "running", FrontEnd::Terminal, "服务会在后台继续运行，要停止服务请运行 runnerctl stop。"},
  };
  for (const auto& c : cases) {
    ctx.ApacheConfig.Status = c.apache;
    ctx.MysqlConfig.Status = c.mysql;
    // ExitTip is asked directly, so the remaining combinations need no further opening and
    // closing.
    EXPECT_EQ(ExitTip(ctx, c.frontEnd), c.tip) << c.apache << " " << c.mysql;
  }
}

// A command that only looks opens the runtime with the same checks and lines as the panel, and
// writes nothing: no server file, no access or password file, no settings (not even at the close).
TEST_F(StartupTest, AReadOnlyOpeningReportsAsThePanelAndWritesNothing) {
  rt.Write("quarno/config/my.php", "$config->db->port = '1';\n");  // the start-up would write 3306 in
  const StartupOutcome outcome = RunStartup(ctx, Opening::ReadOnly);
  EXPECT_EQ(outcome.error, "");
  EXPECT_TRUE(outcome.running);
  EXPECT_EQ(PanelAfter(2),
            (std::vector<std::string>{std::string("php版本：") + kPhpVersion,
                                      std::string("apache版本：") + kApacheVersion,
                                      std::string("mysql版本：") + kMysqlVersion, "Quarno版本：  1.2.3 ", "",
                                      "当前目录：" + rt.Location()}));
  EXPECT_EQ(ctx.UserConfiguration.ApacheAuthAccount, "quarno") << "shown as the start-up would take it";
  // The account gets its default in memory, but no password is generated: it would have to be
  // saved and passed to htpasswd, and a read-only opening does neither.
  EXPECT_EQ(ctx.UserConfiguration.ApacheAuthPassword, "");
  EXPECT_TRUE(RunClose(ctx, FrontEnd::Terminal));
  EXPECT_EQ(rt.prompter.messages,
            std::vector<std::string>{"服务会在后台继续运行，要停止服务请运行 runnerctl stop。"});
  EXPECT_TRUE(HtpasswdInputs().empty());
  // This file existed before the opening, so its content is compared; the files below did not, so
  // it is enough that they are still absent.
  EXPECT_EQ(rt.Read("quarno/config/my.php"), "$config->db->port = '1';\n");
  for (const char* file : {"runner/config.user.json", "apache/conf/httpd.conf", "mysql/my.ini", "php/php.ini",
                           "quarno/www/.qnaccess", "apache/auth/.htaccess"}) {
    EXPECT_FALSE(rt.Exists(file)) << file;
  }
}

}  // namespace
}  // namespace runner::testing

namespace runner::testing {
namespace {

// The configuration templates: opened with the editor for text and said to apply at the next start;
// no editor is a box naming the file; a saved template offers the restart while a server runs.
TEST_F(StartupTest, ConfigurationTemplatesOpenAndASaveOffersTheRestart) {
  // Leaves both services marked as running, the state on which the offer to restart depends.
  RunStartup(ctx);
  const std::vector<ConfigTemplate> templates = ConfigTemplates(ctx);
  // The order is Apache, MySQL, PHP, and the indexes used below rely on it; the assertion stops
  // the test before an index could go out of range.
  ASSERT_EQ(templates.size(), 3u);
  EXPECT_EQ(templates[0].path, rt.Location() + "runner/res/apache/conf/httpd.conf");
  EXPECT_EQ(templates[1].path, rt.Location() + "runner/res/mysql/my.ini");
  EXPECT_EQ(templates[2].path, rt.Location() + "runner/res/php/php.ini");
  EXPECT_EQ(ConfigTemplateCaption(ctx, templates[2]), "PHP 配置（php.ini）");

  rt.panel.text.clear();
  EXPECT_TRUE(EditConfigTemplate(ctx, templates[2]));
  EXPECT_EQ(rt.shell.edited, std::vector<std::string>{templates[2].path});
  EXPECT_EQ(rt.panel.text,
            "\r\n已用文本编辑器打开 " + templates[2].path +
                "。修改在下次启动服务时生效：启动会由这些模板重新生成服务器的配置文件，请不要直接"
                "修改生成的文件。");
  // From here on the fake shell reports that it could not open an editor.
  rt.shell.opens = false;
  EXPECT_FALSE(EditConfigTemplate(ctx, templates[0]));
  EXPECT_EQ(rt.prompter.messages,
            std::vector<std::string>{"无法打开 " + templates[0].path +
                                     "：系统中没有可以编辑文本的程序。请用文本编辑器打开这个文件。"});

  // Running: the restart is offered; No leaves the services alone and says when the change applies.
  const std::size_t before = rt.launcher.requests.size();
  rt.prompter.yesNoAnswers = {false};
  EXPECT_FALSE(ConfigTemplateSaved(ctx, templates[2]));
  EXPECT_EQ(rt.prompter.questions,
            std::vector<std::string>{
                "php.ini 已保存，修改在服务重新启动后生效。现在重新启动 Apache 和 MySQL 吗？"});
  // An unchanged count shows that declining launches nothing at all, not even a status query.
  EXPECT_EQ(rt.launcher.requests.size(), before);
  EXPECT_NE(rt.panel.text.find("php.ini 已保存，修改在下次启动服务时生效。"), std::string::npos);

  // Yes restarts both as the start button does (a running server is stopped first).
  rt.launcher.ScriptOut("sc qc vavireri", "        BINARY_PATH_NAME   : \"" + rt.Location() +
                                              "apache/bin/httpd\" -k runservice\r\n");
  // The registered program must lie inside this runtime. A foreign path would bring up the
  // reinstall question, for which no answer is left after the one given to the restart offer.
  rt.launcher.ScriptOut("sc qc vozuzev",
                        "        BINARY_PATH_NAME   : \"" + rt.Location() + "mysql/bin/mysqld\" vozuzev\r\n");
  rt.prompter.yesNoAnswers = {true};
  rt.prompter.textAnswers = {std::nullopt};  // the weak database password offer after the start
  ConfigTemplateSaved(ctx, templates[2]);
  const std::vector<std::string> lines = rt.launcher.CommandLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "net stop vavireri"), lines.end());
  EXPECT_NE(rt.panel.text.find("\r\n正在启动......"), std::string::npos);

  // Stopped: nothing to restart, the panel says when it applies.
  ctx.ApacheConfig.Status = ctx.MysqlConfig.Status = "stopped";
  // The prompter keeps the questions of the earlier steps, so they are cleared for the check below
  // to speak of this call alone.
  rt.prompter.questions.clear();
  EXPECT_FALSE(ConfigTemplateSaved(ctx, templates[0]));
  EXPECT_TRUE(rt.prompter.questions.empty());
}

}  // namespace
}  // namespace runner::testing
