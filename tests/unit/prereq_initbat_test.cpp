/*
 * Checks the exact command lines built for the servers and the system tools, then two jobs that
 * run such lines: finding and installing the VC runtime, and generating the product's scripts. The
 * launcher is a fake: a test gives it the output and exit code for a command before the call, and
 * afterwards reads from its requests what was started and whether it was hidden. The generation
 * tests also cover the machine's address, which goes into the command while other computers are
 * served.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/launch/command_lines.h"
#include "core/maintenance/init_bat.h"
#include "core/network/network.h"
#include "core/services/prereq.h"
#include "services_fixture.h"

namespace runner::testing {
namespace {

using ::testing::ElementsAre;

class CommandsTest : public ServicesTest {};

TEST_F(CommandsTest, RuntimeProgramLines) {
  // The location ends in a slash, so the paths below are joined to it directly.
  const std::string loc = rt.Location();
  EXPECT_EQ(InstallCommand(ctx, kApache), loc + "apache/bin/httpd -k install -n vavireri");
  EXPECT_EQ(InstallCommand(ctx, kMysql),
            loc + "mysql/bin/mysqld --install vozuzev --defaults-file=\"" + loc + "mysql/my.ini\"");
  EXPECT_EQ(VersionCommand(ctx, "php"), loc + "php/php --version");
  EXPECT_EQ(VersionCommand(ctx, "mysql"), loc + "mysql/bin/mysqld --version");
  EXPECT_EQ(VersionCommand(ctx, "apache"), loc + "apache/bin/httpd -v");
  // The account is one argument whatever it holds; the password never appears.
  EXPECT_EQ(HtpasswdCommand(ctx, loc + "apache/auth/.htaccess", "ad min\"x", HtpasswdAction::Add),
            loc + "apache/bin/htpasswd -i " + loc + "apache/auth/.htaccess \"ad min\\\"x\"");
  // With -i htpasswd reads the password from its standard input, which keeps it out of the command
  // line; -v only checks it against the file.
  EXPECT_EQ(HtpasswdCommand(ctx, loc + "apache/auth/.htaccess", "admin", HtpasswdAction::Verify),
            loc + "apache/bin/htpasswd -v -i " + loc + "apache/auth/.htaccess \"admin\"");
  // Differs from the default 3306, so the line must take the port from the configuration. The
  // numeric host matters as well: with localhost the client may use a socket file and ignore the
  // port.
  ctx.MysqlConfig.Port = 3307;
  EXPECT_EQ(
      MysqlClientCommand(ctx, "/tmp/o p.cnf"),
      loc +
          "mysql/bin/mysql --defaults-extra-file=\"/tmp/o p.cnf\" --user=root --host=127.0.0.1 --port=3307 "
          "--batch --skip-column-names");
}

TEST_F(CommandsTest, SystemToolLines) {
  EXPECT_EQ(ScQueryCommand("a"), "sc query a");
  // Without a name sc query lists the active services instead of reporting on one.
  EXPECT_EQ(ScQueryAllCommand(), "sc query");
  EXPECT_EQ(ScQcCommand("a"), "sc qc a");
  EXPECT_EQ(ScDeleteCommand("a"), "sc delete a");
  EXPECT_EQ(NetStartCommand("a"), "net start a");
  EXPECT_EQ(NetStopCommand("a"), "net stop a");
  EXPECT_EQ(IpconfigCommand(), "ipconfig");
  EXPECT_EQ(ExplorerCommand("/x/y/"), "explorer /x/y/");
}

class PrereqTest : public ServicesTest {};

TEST_F(PrereqTest, DetectorAndInstallerNamesCarryTheArchitecture) {
  ctx.OsEnvironment.Architecture = "x86";
  const std::string runner = ctx.OsEnvironment.RunnerLocation;
  EXPECT_EQ(DetectorCommand(ctx), runner + "vc_detector_x86.sh");
  EXPECT_EQ(InstallerCommand(ctx), runner + "vc_redist.x86.sh");
  // The style changes the endings alone: .sh for both tools becomes .bat for the detector and .exe
  // for the installer, while the architecture stays in the name.
  ctx.style = PlatformStyle::Windows();
  EXPECT_EQ(DetectorCommand(ctx), runner + "vc_detector_x86.bat");
  EXPECT_EQ(InstallerCommand(ctx), runner + "vc_redist.x86.exe");
}

TEST_F(PrereqTest, DetectionLooksForTheUpperCaseWord) {
  const std::string detector = DetectorCommand(ctx);
  // The search is case-sensitive and looks anywhere in the output: INSTALLED in the middle of the
  // second line is enough, the same word in small letters is not, and empty output means not
  // found.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"checking...\r\nVC runtime 14 INSTALLED here\r\n", true},
      {"vc runtime installed\r\n", false},
      {"", false},
  };
  for (const auto& [output, expected] : cases) {
    rt.launcher.ScriptOut(detector, output);
    EXPECT_EQ(DetectVcRuntime(ctx), expected) << output;
  }
  // The detector runs without a window, and nothing of its output or result reaches the panel.
  EXPECT_TRUE(rt.launcher.requests.back().hidden);
  EXPECT_EQ(rt.launcher.requests.back().commandLine, detector);
  EXPECT_TRUE(rt.panel.text.empty());
}

TEST_F(PrereqTest, InstallerRunsShown) {
  InstallVcRuntime(ctx);
  ASSERT_EQ(rt.launcher.requests.size(), 1u);
  EXPECT_EQ(rt.launcher.requests[0].commandLine, InstallerCommand(ctx));
  // Unlike the detector, the installer gets its window.
  EXPECT_FALSE(rt.launcher.requests[0].hidden);
}

class InitBatTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // Needed by the tests below: with an empty path InitBat returns false before it starts
    // anything.
    ctx.ProductConfig.InitBatFile = rt.Location() + "quarno/initbat.php";
    ctx.DebugMode = 1;
  }
  // The full line expected of InitBat: the script, the PHP program, then the product's address
  // with the port written out after either scheme. Tests use it both to script the reply and to
  // check what ran, so the two cannot drift apart.
  std::string Generation(const std::string& address, const std::string& scheme = "http://") const {
    return ctx.ProductConfig.InitBatFile + " " + ctx.PhpConfig.Exe + " " + scheme + address + ":80/quarno/";
  }
};

TEST_F(InitBatTest, LocalAddressFromTheNetworkConfiguration) {
  // The label's language does not matter, only a colon, a blank and a dotted quad after it. An
  // IPv6 address has no dotted quad, so that line falls back to loopback just as empty output
  // does.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\r\nEthernet adapter Ethernet:\r\n\r\n   IPv4 Address. . . . . . . . . . . : 192.168.1.5\r\n"
       "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\r\n   Default Gateway . . . . . . . . . : "
       "192.168.1.1\r\n",
       "192.168.1.5"},
      {"   IPv4 地址 . . . . . . . . . . . . : 10.0.0.7\r\n", "10.0.0.7"},
      // The last colon-and-blank followed by a dotted quad wins on a line.
      {"a: 1.2.3.4 b: 5.6.7.8\r\n", "5.6.7.8"},
      {"eth0: 10.1.2.3\r\n", "10.1.2.3"},
      {"   Link-local IPv6 Address . . . . . : fe80::1%4\r\n", "127.0.0.1"},
      {"", "127.0.0.1"},
  };
  for (const auto& [output, expected] : cases) {
    rt.launcher.ScriptOut("ipconfig", output);
    EXPECT_EQ(GetLocalIP(ctx), expected) << output;
  }
  // The last case is the empty output, so the newest log line shows the fallback.
  EXPECT_EQ(FlowLog().back(), "> GetLocalIP: 127.0.0.1");
}

// The scripts carry an address where the product answers: loopback while Apache listens there
// alone, the machine's own address over HTTPS while it serves other computers.
TEST_F(InitBatTest, GenerationCommandCarriesTheAddressThatAnswers) {
  rt.launcher.ScriptOut("ipconfig", "   IPv4 Address. . . : 192.168.1.5\r\n");
  rt.launcher.ScriptOut(Generation("127.0.0.1"), "done\r\n", 0);
  EXPECT_TRUE(InitBat(ctx));
  // The generation is the only command: while the address is loopback, ipconfig is not asked,
  // although a reply for it is ready.
  EXPECT_THAT(rt.launcher.CommandLines(), ElementsAre(Generation("127.0.0.1")));
  EXPECT_TRUE(rt.launcher.requests[0].hidden);
  EXPECT_EQ(FlowLog().back(), "> InitBat: true");

  // This is what the running Apache serves, not the user's setting, and the address and scheme
  // follow it.
  ctx.ApacheConfig.ServeNetwork = true;
  rt.launcher.ScriptOut(Generation("192.168.1.5", "https://"), "done\r\n", 0);
  EXPECT_TRUE(InitBat(ctx));
  EXPECT_EQ(rt.launcher.CommandLines().back(), Generation("192.168.1.5", "https://"));

  // The same command now ends with exit code 1, and InitBat passes that on as false.
  rt.launcher.ScriptOut(Generation("192.168.1.5", "https://"), "", 1);
  EXPECT_FALSE(InitBat(ctx));
  EXPECT_EQ(FlowLog().back(), "> InitBat: false");
}

TEST_F(InitBatTest, MenuOpensTheBinFolderOnYes) {
  std::filesystem::create_directories(ctx.ProductConfig.BinDir);
  // No reply is scripted for the generation here; the fake's default counts as success, so the
  // menu gets as far as its question.
  rt.prompter.yesNoAnswers = {true};
  InitBatMenu(ctx);
  EXPECT_TRUE(rt.prompter.messages.empty());
  EXPECT_THAT(rt.prompter.questions,
              ElementsAre("成功生成脚本，是否打开脚本所在的文件夹查看？\n\n" + ctx.ProductConfig.BinDir));
  EXPECT_EQ(rt.launcher.requests.back().commandLine, "explorer " + ctx.ProductConfig.BinDir);
  EXPECT_FALSE(rt.launcher.requests.back().hidden);
}

TEST_F(InitBatTest, MenuOpensNothingOnNo) {
  rt.prompter.yesNoAnswers = {false};
  InitBatMenu(ctx);
  // The question comes after the scripts are made, so a no declines only the opening of the
  // folder.
  EXPECT_EQ(rt.prompter.questions.size(), 1u);
  EXPECT_FALSE(AnyCommandMentions("explorer"));
}

TEST_F(InitBatTest, MenuReportsAFailedScript) {
  // A failed generation ends in one message, without the question about the folder.
  rt.launcher.ScriptOut(Generation("127.0.0.1"), "", 2);
  InitBatMenu(ctx);
  EXPECT_THAT(rt.prompter.messages, ElementsAre("执行失败。"));
  EXPECT_TRUE(rt.prompter.questions.empty());
}

TEST_F(InitBatTest, NoScriptMeansNothingRuns) {
  // No script configured is not treated as a failure: the menu shows no message, unlike after an
  // exit code of 2, and not even the log line with InitBat's result is written.
  ctx.ProductConfig.InitBatFile.clear();
  EXPECT_FALSE(InitBat(ctx));
  InitBatMenu(ctx);
  EXPECT_TRUE(rt.launcher.requests.empty());
  EXPECT_TRUE(rt.prompter.messages.empty());
  EXPECT_TRUE(FlowLog().empty());
}

}  // namespace
}  // namespace runner::testing
