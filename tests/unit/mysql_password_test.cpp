#include "core/dbpassword/mysql_password.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/base/lines.h"
#include "core/util/error.h"
#include "core/util/text.h"
#include "fakes.h"
#ifndef _WIN32
#include "native_posix.h"
#endif

namespace runner::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAccounts =
    "'root'@'localhost'\n'root'@'127.0.0.1'\nWarning: not an account\n'quarno'@'%'\n";

// What a run of the database client saw: its option file while it ran, and its standard input.
struct ClientRun {
  std::string optionFile;
  std::string optionContent;
  fs::perms filePerms{};
  std::string input;
};

// The process ended while a client ran (nothing of the core catches it, as nothing survives a kill).
struct Killed {};

// Looks at the client's option file while the (fake) client runs.
class InspectingLauncher : public FakeLauncher {
 public:
  std::string clientExe;
  std::vector<ClientRun> runs;
  std::function<void(std::size_t)> whileRunning;  // called with the run's index as it runs

  LaunchResult Run(const LaunchRequest& request) override {
    if (StartsWith(request.commandLine, clientExe)) {
      ClientRun run;
      for (const std::string& arg : SplitWindowsCommandLine(request.commandLine)) {
        if (StartsWith(arg, "--defaults-extra-file=")) run.optionFile = arg.substr(22);
      }
      if (fs::exists(run.optionFile)) {
        run.filePerms = fs::status(run.optionFile).permissions();
        std::ifstream in(run.optionFile, std::ios::binary);
        run.optionContent.assign(std::istreambuf_iterator<char>(in), {});
      }
      run.input = request.input;
      runs.push_back(run);
      if (whileRunning) whileRunning(runs.size() - 1);
    }
    return FakeLauncher::Run(request);
  }
};

class MySqlPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FillRecords(rt, "quarno");
    launcher.clientExe = ctx.MysqlConfig.ClientExe;
    ctx.sv.launcher = &launcher;
    launcher.Script("sc query vozuzev", {ScQuery("vozuzev", ScState::Running)});
    WriteMyPhp("quarno/config/my.php", "'907315'");
  }

  void WriteMyPhp(const std::string& relative, const std::string& quotedPassword) {
    rt.Write(relative, "<?php\n$config->db->host        = '127.0.0.1';\n$config->db->password    = " +
                           quotedPassword + ";\n$config->db->name        = 'quarno';\n");
  }

  // The answers of the three client runs: the account list, the change, the proof.
  void ScriptClient(const std::string& proofOut = "", const std::string& proofErr = "") {
    launcher.Script(ctx.MysqlConfig.ClientExe, {{kAccounts, "", 0}, {"", "", 0}, {proofOut, proofErr, 1}});
  }

  std::string AllOutputs() const { return rt.console.text + rt.panel.text; }

  TestRuntime rt;
  Context& ctx = rt.ctx;
  InspectingLauncher launcher;
};

TEST_F(MySqlPasswordTest, ReadsThePasswordAsPhpWroteIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"$config->db->password = '907315';", "907315"},
      {"$config->db->password=\"abc_1\";", "abc_1"},
      {"  $config->db->password \t=  'x y'; // note", "x y"},
      {"$config->db->password = 'it\\'s \\\\ok \\n';", "it's \\ok \\n"},
      {"$config->db->password = \"a\\\"b\\\\c\\$d\";", "a\"b\\c$d"},
      {"$config->db->password = '';", ""},
      {"$config->db->password = getenv('PW');", "second"},  // not a literal: the next line decides
      {"$config->db->password = 'unterminated;", "second"},
      {"$config->db->user = 'root';", "second"},
  };
  for (const auto& [line, expected] : cases) {
    rt.Write("quarno/config/my.php", "<?php\n" + line + "\n$config->db->password = 'second';\n");
    EXPECT_EQ(GetMySqlPassword(ctx), expected) << line;
  }
}

TEST_F(MySqlPasswordTest, AMissingFileReadsAsNoPassword) {
  ctx.DebugMode = 1;
  fs::remove(rt.root / "quarno/config/my.php");
  EXPECT_EQ(GetMySqlPassword(ctx), "");
  EXPECT_NE(rt.console.text.find("\r\n   Can not open file."), std::string::npos);
}

TEST_F(MySqlPasswordTest, AWeakPasswordIsOfferedAStrongOneAndCancelChangesNothing) {
  rt.prompter.textAnswers.push_back(std::nullopt);
  const std::string before = rt.Read("quarno/config/my.php");
  EXPECT_FALSE(CheckWeakMySqlPassword(ctx));
  ASSERT_EQ(rt.prompter.inputs.size(), 1u);
  const auto& asked = rt.prompter.inputs[0];
  EXPECT_EQ(asked.caption, "更改数据库密码");
  EXPECT_EQ(asked.prompt, "当前数据库密码太弱，继续使用旧的密码存在安全风险，建议立即修改密码为:");
  EXPECT_EQ(asked.initial, "1234567890a");
  EXPECT_FALSE(asked.masked);
  EXPECT_TRUE(launcher.runs.empty());
  EXPECT_EQ(rt.Read("quarno/config/my.php"), before);
}

TEST_F(MySqlPasswordTest, AStrongPasswordAsksNothing) {
  WriteMyPhp("quarno/config/my.php", "'Str0ngEnough'");
  EXPECT_FALSE(CheckWeakMySqlPassword(ctx));
  // Empty and short passwords are weak too.
  for (const char* weak : {"''", "'abc'", "'Abc1234'"}) {
    WriteMyPhp("quarno/config/my.php", weak);
    rt.prompter.textAnswers.push_back(std::nullopt);
    EXPECT_FALSE(CheckWeakMySqlPassword(ctx));
  }
  EXPECT_EQ(rt.prompter.inputs.size(), 3u);
}

TEST_F(MySqlPasswordTest, TheShippedPasswordIsASettingOfTheInstallation) {
  rt.Write("runner/config.ini", "[mysql]\ndefaultpassword=Shipped1\n");
  ctx.Ini = std::make_unique<TIniFile>(rt.Path("runner/config.ini"));
  WriteMyPhp("quarno/config/my.php", "'90731500'");
  EXPECT_FALSE(CheckWeakMySqlPassword(ctx)) << "a shipped password of another installation";
  WriteMyPhp("quarno/config/my.php", "'Shipped1'");
  rt.prompter.textAnswers.push_back(std::nullopt);
  EXPECT_FALSE(CheckWeakMySqlPassword(ctx));
  EXPECT_EQ(rt.prompter.inputs.size(), 1u);
}

TEST_F(MySqlPasswordTest, AcceptingTheOfferChangesThePassword) {
  ScriptClient();
  rt.prompter.textAnswers.push_back("edited suggestion");
  EXPECT_TRUE(CheckWeakMySqlPassword(ctx));
  EXPECT_EQ(GetMySqlPassword(ctx), "edited suggestion");
}

TEST_F(MySqlPasswordTest, HostilePasswordsStayDataEverywhere) {
  struct Case {
    std::string password, sqlLiteral, optionValue, phpLine;
  };
  const std::vector<Case> cases = {
      {"it's", "'it\\'s'", "\"it's\"", "$config->db->password    = 'it\\'s';"},
      {"back\\slash", "'back\\\\slash'", "\"back\\\\slash\"", "$config->db->password    = 'back\\\\slash';"},
      {" blank ", "' blank '", "\" blank \"", "$config->db->password    = ' blank ';"},
      {"$dollar", "'$dollar'", "\"$dollar\"", "$config->db->password    = '$dollar';"},
      {"`tick`", "'`tick`'", "\"`tick`\"", "$config->db->password    = '`tick`';"},
      {"100%", "'100%'", "\"100%\"", "$config->db->password    = '100%';"},
      {"q\"uote", "'q\\\"uote'", "\"q\\\"uote\"", "$config->db->password    = 'q\"uote';"},
      {"x'; DROP USER root; --\\", "'x\\'; DROP USER root; --\\\\'", "\"x'; DROP USER root; --\\\\\"",
       "$config->db->password    = 'x\\'; DROP USER root; --\\\\';"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    WriteMyPhp("quarno/config/my.php", "'907315'");
    launcher.runs.clear();
    launcher.requests.clear();
    rt.console.text.clear();
    ctx.DebugMode = 2;
    ScriptClient();

    EXPECT_TRUE(ChangeMySqlPassword(ctx, c.password));

    ASSERT_EQ(launcher.runs.size(), 3u);
    EXPECT_EQ(
        launcher.runs[0].input,
        "SELECT CONCAT(QUOTE(User),'@',QUOTE(Host)) FROM mysql.user WHERE User IN ('root','quarno');\n");
    // The accounts alone: the product's files follow right after this run.
    EXPECT_EQ(launcher.runs[1].input, "ALTER USER 'root'@'localhost' IDENTIFIED BY " + c.sqlLiteral +
                                          ";\nALTER USER 'root'@'127.0.0.1' IDENTIFIED BY " + c.sqlLiteral +
                                          ";\nALTER USER 'quarno'@'%' IDENTIFIED BY " + c.sqlLiteral + ";\n");
    EXPECT_EQ(launcher.runs[2].input, "FLUSH PRIVILEGES;\n");
    const std::vector<std::string> optionPasswords = {"\"907315\"", "\"907315\"", c.optionValue};
    for (std::size_t i = 0; i < 3; ++i) {
      const ClientRun& run = launcher.runs[i];
      EXPECT_EQ(run.optionContent, "[client]\npassword=" + optionPasswords[i] + "\n");
      // In the runner folder, where the next start-up finds what a killed run left, under a writer's
      // temporary name. POSIX: the owner's alone; Windows has no such modes.
      EXPECT_EQ(fs::path(run.optionFile).parent_path(), rt.root / "runner");
      EXPECT_TRUE(IsWriterTemporary(fs::path(run.optionFile).filename().string())) << run.optionFile;
      if (testing::HasPosixModes()) {
        EXPECT_EQ(run.filePerms, fs::perms::owner_read | fs::perms::owner_write);
      }
      EXPECT_FALSE(fs::exists(run.optionFile)) << "removed after the run";
    }
    EXPECT_TRUE(FolderEntries(rt.root / "runner").empty()) << "no record left of a finished change";
    for (const LaunchRequest& request : launcher.requests) {
      EXPECT_EQ(request.commandLine.find(c.password), std::string::npos) << request.commandLine;
      EXPECT_EQ(request.commandLine.find("907315"), std::string::npos) << request.commandLine;
    }
    EXPECT_EQ(AllOutputs().find(c.password), std::string::npos) << AllOutputs();
    EXPECT_EQ(AllOutputs().find("907315"), std::string::npos) << AllOutputs();

    const std::vector<std::string> lines = SplitLines(rt.Read("quarno/config/my.php"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], c.phpLine);
    EXPECT_EQ(GetMySqlPassword(ctx), c.password);
  }
}

TEST_F(MySqlPasswordTest, AStoppedServerIsReportedAndNothingRuns) {
  launcher.Script("sc query vozuzev", {ScQuery("vozuzev", ScState::Stopped)});
  ctx.DebugMode = 1;
  const std::string before = rt.Read("quarno/config/my.php");
  EXPECT_FALSE(ChangeMySqlPassword(ctx, "newpass"));
  EXPECT_EQ(rt.prompter.messages,
            std::vector<std::string>{"更改数据库密码失败，MySql 服务器没有运行，请先启动服务再试。"});
  EXPECT_NE(
      rt.console.text.find("> ChangeMySqlPassword fail, mysql is stop. : password:******, oldPassword: "),
      std::string::npos);
  EXPECT_TRUE(launcher.runs.empty());
  EXPECT_EQ(rt.Read("quarno/config/my.php"), before);
}

TEST_F(MySqlPasswordTest, TheSamePasswordIsNoChange) {
  EXPECT_FALSE(ChangeMySqlPassword(ctx, "907315"));
  EXPECT_TRUE(launcher.runs.empty());
  EXPECT_TRUE(rt.prompter.messages.empty());
}

// The proof fails while the server still takes the old password: the product gets its file back.
TEST_F(MySqlPasswordTest, AClientErrorOnTheFirstLineKeepsTheProductFiles) {
  const std::string denied =
      "ERROR 1045 (28000): Access denied for user 'root'@'localhost' (using password: YES)\n";
  launcher.Script(ctx.MysqlConfig.ClientExe, {{kAccounts, "", 0}, {"", "", 0}, {"", denied, 1}, {"", "", 0}});
  const std::string before = rt.Read("quarno/config/my.php");
  EXPECT_FALSE(ChangeMySqlPassword(ctx, "newpass"));
  EXPECT_EQ(rt.prompter.messages,
            std::vector<std::string>{"更改数据库密码失败。ERROR 1045 (28000): Access denied for user "
                                     "'root'@'localhost' (using password: YES)"});
  EXPECT_EQ(rt.Read("quarno/config/my.php"), before);
  ASSERT_EQ(launcher.runs.size(), 4u);
  EXPECT_EQ(launcher.runs[3].optionContent, "[client]\npassword=\"907315\"\n") << "the old one asked";
  EXPECT_TRUE(FolderEntries(rt.root / "runner").empty());
}

// A login the server refuses from the start changes nothing and leaves no record.
TEST_F(MySqlPasswordTest, ARefusedLoginChangesNothing) {
  launcher.Script(ctx.MysqlConfig.ClientExe, {{"", "ERROR 1045 (28000): Access denied\n", 1}});
  const std::string before = rt.Read("quarno/config/my.php");
  EXPECT_FALSE(ChangeMySqlPassword(ctx, "newpass"));
  EXPECT_EQ(rt.prompter.messages,
            std::vector<std::string>{"更改数据库密码失败。ERROR 1045 (28000): Access denied"});
  EXPECT_EQ(launcher.runs.size(), 1u);
  EXPECT_EQ(rt.Read("quarno/config/my.php"), before);
  EXPECT_TRUE(FolderEntries(rt.root / "runner").empty());
}

#ifndef _WIN32  // the file-size limit is POSIX's; Windows has no such per-process limit
// A disk that cannot take the new my.php (the file-size limit stands in for a full disk) must stop the
// change before the server hears of it, or the product would be locked out with the old password.
TEST_F(MySqlPasswordTest, AConfigThatCannotBeWrittenStopsTheChangeBeforeTheServer) {
  ScriptClient();
  const std::string before = rt.Read("quarno/config/my.php");
  bool changed = true;
  {
    testing::FileSizeLimit limit(32);
    changed = ChangeMySqlPassword(ctx, "newpass");
  }

  EXPECT_FALSE(changed);
  EXPECT_TRUE(launcher.runs.empty()) << "the server was asked to change";
  ASSERT_EQ(rt.prompter.messages.size(), 1u);
  EXPECT_EQ(rt.prompter.messages[0], "更改数据库密码失败，数据库密码没有更改：Can not write file \"" +
                                         ctx.ProductConfig.MyConfigFile + "\": File too large (27)");
  EXPECT_EQ(rt.Read("quarno/config/my.php"), before);
  EXPECT_EQ(FolderEntries(rt.root / "quarno/config"), std::vector<std::string>{"my.php"});
  EXPECT_TRUE(FolderEntries(rt.root / "runner").empty());
}
#endif

// The server took the new password, then one of the product's files could not take its place (a
// folder appeared there meanwhile): the files already replaced get their old content back and the
// server its old password, so server and product still agree.
TEST(MySqlPasswordSetBack, AConfigThatCannotBeReplacedSetsEverythingBack) {
  struct Case {
    std::string restoreProof;  // what the client says when the old password is tried again
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "更改数据库密码失败，已恢复原来的数据库密码：Can not write file"},
      {"ERROR 1045 (28000): Access denied",
       "更改数据库密码失败，而且无法恢复原来的数据库密码：Can not write file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TestRuntime rt;
    FillRecords(rt, "quarno", "quarnopro");
    InspectingLauncher launcher;
    launcher.clientExe = rt.ctx.MysqlConfig.ClientExe;
    rt.ctx.sv.launcher = &launcher;
    launcher.Script("sc query vozuzev", {ScQuery("vozuzev", ScState::Running)});
    launcher.Script(
        launcher.clientExe,
        {{kAccounts, "", 0}, {"", "", 0}, {kAccounts, "", 0}, {"", "", 0}, {c.restoreProof, "", 1}});
    const std::string own = "<?php\n$config->db->password = '907315';\n";
    rt.Write("quarno/config/my.php", own);
    rt.Write("quarnopro/config/my.php", own);
    launcher.whileRunning = [&](std::size_t run) {
      if (run != 1) return;  // while the server changes
      fs::remove(rt.root / "quarnopro/config/my.php");
      fs::create_directories(rt.root / "quarnopro/config/my.php");
    };

    EXPECT_FALSE(ChangeMySqlPassword(rt.ctx, "newpass"));

    ASSERT_EQ(rt.prompter.messages.size(), 1u);
    EXPECT_EQ(rt.prompter.messages[0].rfind(c.message, 0), 0u) << rt.prompter.messages[0];
    EXPECT_NE(rt.prompter.messages[0].find(rt.ctx.ProductConfig.ProMyConfigFile), std::string::npos);
    EXPECT_EQ(rt.Read("quarno/config/my.php"), own);
    EXPECT_EQ(FolderEntries(rt.root / "quarno/config"), std::vector<std::string>{"my.php"});
    EXPECT_EQ(FolderEntries(rt.root / "quarnopro/config"), std::vector<std::string>{"my.php"});
    ASSERT_EQ(launcher.runs.size(), 5u);
    // Back again: logged in with the new password, the accounts get the old one, which is tried.
    EXPECT_EQ(launcher.runs[2].optionContent, "[client]\npassword=\"newpass\"\n");
    EXPECT_NE(launcher.runs[3].input.find("ALTER USER 'root'@'localhost' IDENTIFIED BY '907315';"),
              std::string::npos);
    EXPECT_EQ(launcher.runs[4].optionContent, "[client]\npassword=\"907315\"\n");
    // Set back, nothing is pending; not set back, the record stays for the next command to settle.
    EXPECT_EQ(rt.Exists("runner/db-password.pending"), !c.restoreProof.empty());
  }
}

// A change whose process ended while the server changed leaves its record (protected, its owner's
// alone); the next look asks the server which password it takes and settles the product on it.
TEST(MySqlPasswordRecovery, AnUnfinishedChangeIsSettledAsTheServerAnswers) {
  const LaunchResult ok{"", "", 0};
  const LaunchResult denied{"", "ERROR 1045 (28000): Access denied\n", 1};
  const LaunchResult accounts{kAccounts, "", 0};
  struct Case {
    std::string name;
    std::vector<LaunchResult> answers;  // of the client runs of the recovery
    std::string password;               // in the product afterwards
    std::string line;                   // what the recovery says
    bool pending;                       // the record stays
  };
  const std::vector<Case> cases = {
      {"the server took the new password",
       {ok, accounts, ok},
       "n3w pass",
       "\r\n上次中断的数据库密码更改已完成：产品已使用服务器的新密码。",
       false},
      {"the server kept the old password",
       {denied, ok, accounts, ok},
       "907315",
       "\r\n上次中断的数据库密码更改已撤销：服务器和产品仍使用原来的密码。",
       false},
      {"the server takes neither",
       {denied, denied},
       "907315",
       "\r\n上次中断的数据库密码更改无法完成：服务器既不接受新密码也不接受原密码，记录保留在 ",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRuntime rt;
    FillRecords(rt, "quarno", "quarnopro");
    InspectingLauncher launcher;
    launcher.clientExe = rt.ctx.MysqlConfig.ClientExe;
    rt.ctx.sv.launcher = &launcher;
    launcher.Script("sc query vozuzev", {ScQuery("vozuzev", ScState::Running)});
    const std::string own = "<?php\n$config->db->password = '907315';\n";
    rt.Write("quarno/config/my.php", own);
    rt.Write("quarnopro/config/my.php", own);
    launcher.Script(launcher.clientExe, {accounts, ok});
    launcher.whileRunning = [](std::size_t run) {
      if (run == 1) throw Killed{};  // while the accounts change
    };
    EXPECT_THROW(ChangeMySqlPassword(rt.ctx, "n3w pass"), Killed);
    ASSERT_TRUE(rt.Exists("runner/db-password.pending"));
    const std::string record = rt.Read("runner/db-password.pending");
    EXPECT_EQ(record.find("n3w pass"), std::string::npos) << record;
    EXPECT_EQ(record.find("907315"), std::string::npos) << record;
    if (HasPosixModes()) {
      EXPECT_EQ(fs::status(rt.Path("runner/db-password.pending")).permissions(),
                fs::perms::owner_read | fs::perms::owner_write);
    }

    launcher.whileRunning = nullptr;
    launcher.runs.clear();
    launcher.Script(launcher.clientExe, c.answers);
    EXPECT_EQ(RecoverMySqlPasswordChange(rt.ctx), !c.pending);
    EXPECT_EQ(rt.panel.text.rfind(c.line, 0), 0u) << rt.panel.text;
    EXPECT_EQ(rt.Exists("runner/db-password.pending"), c.pending);
    EXPECT_EQ(GetMySqlPassword(rt.ctx), c.password);
    rt.ctx.ProductConfig.MyConfigFile = rt.ctx.ProductConfig.ProMyConfigFile;
    EXPECT_EQ(GetMySqlPassword(rt.ctx), c.password) << "the professional edition's file follows too";
    ASSERT_GE(launcher.runs.size(), 2u);
    EXPECT_EQ(launcher.runs[0].optionContent, "[client]\npassword=\"n3w pass\"\n") << "the new one first";
    if (!c.pending) {
      // Every account gets the password the server took, again: a client cut short may have left
      // some of them behind.
      EXPECT_NE(
          launcher.runs.back().input.find("ALTER USER 'quarno'@'%' IDENTIFIED BY '" + c.password + "';"),
          std::string::npos);
    }

    // Settled, or not: no second change starts over a pending one.
    rt.panel.text.clear();
    launcher.Script(launcher.clientExe, {denied});
    EXPECT_FALSE(ChangeMySqlPassword(rt.ctx, "third"));
    EXPECT_EQ(rt.prompter.messages.back(), c.pending
                                               ? "更改数据库密码失败：上次中断的更改还没有完成。"
                                               : "更改数据库密码失败。ERROR 1045 (28000): Access denied");
  }
}

TEST_F(MySqlPasswordTest, AnUnfinishedChangeWaitsForTheServerAndNothingIsAskedWithoutOne) {
  // What killed processes left (an option file, a copy of my.php) goes; a running writer's stays.
  const std::string ended = ".htrunner-tmp-" + std::to_string(EndedProcessId()) + "-1-0";
  const std::string running = ".htrunner-tmp-" + std::to_string(OtherRunningProcessId()) + "-1-0";
  rt.Write("runner/" + ended, "[client]\npassword=\"907315\"\n");
  rt.Write("quarno/config/" + ended, "$config->db->password    = 'left';\r\n");
  rt.Write("quarno/config/" + running, "$config->db->password    = 'busy';\r\n");
  EXPECT_TRUE(RecoverMySqlPasswordChange(ctx));
  EXPECT_TRUE(launcher.requests.empty()) << "no record: nothing runs";
  EXPECT_EQ(rt.panel.text, "");
  EXPECT_TRUE(FolderEntries(rt.root / "runner").empty());
  EXPECT_EQ(FolderEntries(rt.root / "quarno/config"), (std::vector<std::string>{running, "my.php"}));
  fs::remove(rt.root / "quarno/config" / running);

  ScriptClient();
  launcher.whileRunning = [](std::size_t run) {
    if (run == 1) throw Killed{};
  };
  EXPECT_THROW(ChangeMySqlPassword(ctx, "newpass"), Killed);
  launcher.whileRunning = nullptr;
  launcher.runs.clear();
  launcher.Script("sc query vozuzev", {ScQuery("vozuzev", ScState::Stopped)});
  EXPECT_FALSE(RecoverMySqlPasswordChange(ctx));
  EXPECT_EQ(rt.panel.text, "\r\n上次中断的数据库密码更改还没有完成，MySql 服务器运行后会完成。");
  EXPECT_TRUE(launcher.runs.empty());
  EXPECT_TRUE(rt.Exists("runner/db-password.pending"));
}

TEST_F(MySqlPasswordTest, OnlyTheFirstLineOfTheProofIsTested) {
  ScriptClient("Warning: something\nERROR 1045 (28000): Access denied\n");
  EXPECT_TRUE(ChangeMySqlPassword(ctx, "newpass"));
  EXPECT_TRUE(rt.prompter.messages.empty());
}

TEST_F(MySqlPasswordTest, TheOptionFileGoesAlsoWhenTheClientCannotStart) {
  launcher.ScriptMissing(ctx.MysqlConfig.ClientExe);
  EXPECT_THROW(ChangeMySqlPassword(ctx, "newpass"), RunnerError);
  ASSERT_EQ(launcher.runs.size(), 1u);
  EXPECT_FALSE(launcher.runs[0].optionFile.empty());
  EXPECT_TRUE(FolderEntries(rt.root / "runner").empty()) << "neither the option file nor the record";
}

TEST_F(MySqlPasswordTest, ALineBreakInTheNewPasswordIsRefusedBeforeAnythingRuns) {
  EXPECT_THROW(ChangeMySqlPassword(ctx, "two\nlines"), RunnerError);
  EXPECT_TRUE(launcher.requests.empty());
}

// A password the weak-password rule refuses (the next start would call it weak) is refused with the
// reason before anything runs, from the menu and from the weak-password offer (whose box the user may
// edit); a change that took says so on the message panel and offers the new password for copying once.
TEST_F(MySqlPasswordTest, TheMenuAsksMaskedRefusesAWeakPasswordAndReportsAChange) {
  const std::string before = rt.Read("quarno/config/my.php");
  rt.prompter.textAnswers = {std::nullopt, "", "   ", "907315", "abc", "\t "};
  EXPECT_FALSE(ConfirmMySqlPassword(ctx));
  EXPECT_FALSE(ConfirmMySqlPassword(ctx));
  EXPECT_FALSE(ConfirmMySqlPassword(ctx));
  EXPECT_FALSE(ConfirmMySqlPassword(ctx));
  EXPECT_FALSE(ConfirmMySqlPassword(ctx));
  EXPECT_FALSE(CheckWeakMySqlPassword(ctx));
  EXPECT_EQ(
      rt.prompter.messages,
      (std::vector<std::string>{
          "数据库密码不能为空，密码没有更改。", "数据库密码不能只由空白字符组成，密码没有更改。",
          "数据库密码不能使用产品自带的默认密码，密码没有更改。",
          "数据库密码至少需要 8 个字符，密码没有更改。", "数据库密码不能只由空白字符组成，密码没有更改。"}));
  EXPECT_TRUE(launcher.requests.empty());
  EXPECT_EQ(rt.Read("quarno/config/my.php"), before);
  EXPECT_EQ(rt.panel.text, "");
  EXPECT_TRUE(rt.prompter.copyOffers.empty());
  for (const char* weak : {"", "   ", "\t", "907315", "abc", "abcdefg", " 907315", "        "})
    EXPECT_TRUE(IsWeakMySqlPassword(ctx, weak)) << weak;
  for (const char* strong : {"abcdefgh", " 9073150", "a b c de", "n3w-Secret"})
    EXPECT_FALSE(IsWeakMySqlPassword(ctx, strong)) << strong;

  ScriptClient();
  rt.prompter.textAnswers.push_back("n3w-Secret");
  rt.prompter.copyAnswers = {true};
  EXPECT_TRUE(ConfirmMySqlPassword(ctx));
  ASSERT_EQ(rt.prompter.inputs.size(), 7u);
  EXPECT_EQ(rt.prompter.inputs[6].prompt, "请输入新密码:");
  EXPECT_EQ(rt.prompter.inputs[6].initial, "");
  EXPECT_TRUE(rt.prompter.inputs[6].masked);
  EXPECT_EQ(rt.panel.text, "\r\n数据库密码已更改。");
  EXPECT_EQ(SplitLines(rt.Read("quarno/config/my.php"))[2], "$config->db->password    = 'n3w-Secret';");
  EXPECT_EQ(
      rt.prompter.copyOffers,
      std::vector<std::string>{"数据库密码已更改。点击“复制密码”可以把新密码复制到剪贴板。 [复制密码]"});
  EXPECT_EQ(rt.shell.clipboard, "n3w-Secret");
}

TEST(MySqlPasswordFiles, EveryProductFileFollows) {
  struct Case {
    std::string productId, proId;
    std::vector<std::string> files;  // the first is the one read
  };
  const std::vector<Case> cases = {
      {"quarno", "quarnopro", {"quarno/config/my.php", "quarnopro/config/my.php"}},
      {"all", "", {"quarno/config/my.php", "paldor/config/my.php", "vostrel/system/config/my.php"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.productId);
    TestRuntime rt;
    FillRecords(rt, c.productId, c.proId);
    rt.launcher.Script("sc query vozuzev", {ScQuery("vozuzev", ScState::Running)});
    rt.launcher.Script(rt.ctx.MysqlConfig.ClientExe, {{kAccounts, "", 0}, {"", "", 0}});
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      rt.Write(c.files[i], "$config->db->password = '" + std::string(i == 0 ? "old" : "other") + "';\n");
    }
    EXPECT_EQ(GetMySqlPassword(rt.ctx), "old");
    EXPECT_TRUE(ChangeMySqlPassword(rt.ctx, "new"));
    EXPECT_EQ(rt.launcher.requests.size(), 4u);  // the status query and three client runs
    for (const std::string& file : c.files) {
      EXPECT_EQ(rt.Read(file), "$config->db->password    = 'new';\r\n") << file;
    }
  }
}

}  // namespace
}  // namespace runner::testing
