/*
 * Checks the backup command and the opening of log folders against a fake launcher, prompter,
 * panel and clock. BackupMenu runs the product's script, decides from sentences in its output what
 * was saved, reports on the panel and then offers the month's folder or shows a failure box.
 * Opening a folder, from either feature, goes through the launcher as an "explorer" command, so
 * the tests compare command lines. The recorded requests and messages add up within a runtime, so
 * loops clear them before each case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/maintenance/backup.h"
#include "core/maintenance/logs.h"
#include "fakes.h"

namespace runner::testing {
namespace {

// The script's own words, odd grammar included. The backup is recognised by this exact text, so a
// corrected spelling here would no longer match.
constexpr const char* kDatabaseSaved = "Backuping database, successfully saved";
constexpr const char* kFilesSaved = "Backuping files, successfully saved";

class BackupTest : public ::testing::Test {
 protected:
  // Sets up everything a backup needs, with a script and both services running. The tests then
  // take away one condition at a time.
  void SetUp() override {
    FillRecords(rt, "quarno");
    ctx.ProductConfig.BackupScript = rt.Location() + "quarno/bin/backup.php";
    ctx.ApacheConfig.Status = "running";
    ctx.MysqlConfig.Status = "running";
  }
  // Must match the command line that BackupMenu builds, because the fake launcher picks its
  // scripted output by it.
  std::string Command() const { return ctx.PhpConfig.Exe + " \"" + ctx.ProductConfig.BackupScript + "\""; }
  // Year and two-digit month of the fake clock's starting date, December 2026.
  std::string Folder() const { return rt.Location() + "quarno/backup/202612"; }
  std::string Question() const { return "成功备份到" + Folder() + "目录, 是否进入该目录查看？"; }

  TestRuntime rt;
  Context& ctx = rt.ctx;
};

TEST_F(BackupTest, NothingRunsWithoutAScriptOrWithAServiceDown) {
  ctx.MysqlConfig.Status = "stopped";
  EXPECT_FALSE(BackupMenu(ctx));
  ctx.MysqlConfig.Status = "running";
  // Any status other than "running" refuses the backup, "unknown" as well as "stopped".
  ctx.ApacheConfig.Status = "unknown";
  EXPECT_FALSE(BackupMenu(ctx));
  // Apache is still "unknown" here, yet the third message is about the missing feature: the script
  // is checked before the services.
  ctx.ProductConfig.BackupScript.clear();
  EXPECT_FALSE(BackupMenu(ctx));
  // Called directly, BackupProduct only returns an empty text. Four calls therefore leave three
  // messages.
  EXPECT_EQ(BackupProduct(ctx), "");
  EXPECT_EQ(rt.prompter.messages,
            (std::vector<std::string>{"备份失败，因为服务没有运行，请启动服务后进行备份。",
                                      "备份失败，因为服务没有运行，请启动服务后进行备份。",
                                      "备份功能此版本不可用"}));
  EXPECT_TRUE(rt.launcher.requests.empty());
  EXPECT_EQ(rt.panel.text, "");
}

TEST_F(BackupTest, ReportsWhatTheScriptSaved) {
  struct Case {
    std::string out;
    std::vector<std::string> panel;  // the panel's lines
    bool reported;                   // the folder is offered
  };
  // Both sentences may stand on one line amid other text. With only one of them found, the panel
  // also lists the whole output as a failure, but the folder is still offered. Different letter
  // case does not count as saved, and a blank output line is kept as "- ".
  const std::vector<Case> cases = {
      {std::string(kDatabaseSaved) + "\n" + kFilesSaved + "\n",
       {"", "", "正在备份......Database 备份成功。  Files 备份成功。  "},
       true},
      {std::string("[x] ") + kDatabaseSaved + " to db.sql; " + kFilesSaved + " to files.zip",
       {"", "", "正在备份......Database 备份成功。  Files 备份成功。  "},
       true},
      {std::string("dumping\n") + kFilesSaved + "\n",
       {"", "", "正在备份......Files 备份成功。  ", "Backup failed. Message: ", "- dumping",
        std::string("- ") + kFilesSaved},
       true},
      {"BACKUPING DATABASE, SUCCESSFULLY SAVED\n\nPHP Fatal error",
       {"", "", "正在备份......", "Backup failed. Message: ", "- BACKUPING DATABASE, SUCCESSFULLY SAVED",
        "- ", "- PHP Fatal error"},
       false},
      {"", {"", "", "正在备份......", "Backup failed. Message: "}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    rt.panel.text.clear();
    rt.prompter.messages.clear();
    rt.prompter.questions.clear();
    rt.launcher.requests.clear();
    rt.launcher.ScriptOut(Command(), c.out);
    // Queues an answer only where a question is expected. It is "no", so the script's run stays
    // the only request.
    if (c.reported) rt.prompter.yesNoAnswers.push_back(false);

    EXPECT_EQ(BackupMenu(ctx), c.reported);

    EXPECT_EQ(rt.panel.Lines(), c.panel);
    ASSERT_EQ(rt.launcher.requests.size(), 1u);
    EXPECT_TRUE(rt.launcher.requests[0].hidden);
    if (c.reported) {
      EXPECT_EQ(rt.prompter.questions, std::vector<std::string>{Question()});
      EXPECT_TRUE(rt.prompter.messages.empty());
    } else {
      EXPECT_TRUE(rt.prompter.questions.empty());
      EXPECT_EQ(rt.prompter.messages, std::vector<std::string>{"备份失败，详情参见面板输出信息。"});
    }
  }
}

TEST_F(BackupTest, YesOpensTheMonthsFolder) {
  // tm_year counts from 1900 and tm_mon from 0, so 127 and 2 stand for March 2027 and the folder
  // becomes 202703.
  rt.clock.now.tm_year = 2027 - 1900;
  rt.clock.now.tm_mon = 2;  // March
  rt.launcher.ScriptOut(Command(), kDatabaseSaved);
  std::filesystem::create_directories(rt.Path("quarno/backup/202703"));  // the script's work
  rt.prompter.yesNoAnswers.push_back(true);
  EXPECT_TRUE(BackupMenu(ctx));
  EXPECT_TRUE(rt.prompter.messages.empty());
  // First the script, hidden, then the file manager, which has to be visible.
  ASSERT_EQ(rt.launcher.requests.size(), 2u);
  EXPECT_EQ(rt.launcher.requests[1].commandLine, "explorer " + rt.Location() + "quarno/backup/202703");
  EXPECT_FALSE(rt.launcher.requests[1].hidden);
}

TEST_F(BackupTest, ListContainsTextIsACaseSensitiveSubstringSearch) {
  EXPECT_FALSE(ListContainsText({}, "x"));
  EXPECT_TRUE(ListContainsText({"a", "xyz"}, "y"));
  EXPECT_FALSE(ListContainsText({"XYZ"}, "y"));
}

TEST(LogFolderTest, EachItemOpensItsFolder) {
  struct Case {
    std::string productId, proId;
    std::vector<std::pair<LogItem, std::string>> folders;
  };
  // Under "all" the items take another meaning: Product opens quarno, ProductPro opens vostrel and
  // All3 opens paldor.
  const std::vector<Case> cases = {
      {"quarno",
       "quarnopro",
       {{LogItem::Product, "quarno/tmp/log/"},
        {LogItem::ProductPro, "quarnopro/tmp/log/"},
        {LogItem::Apache, "apache/logs/"},
        {LogItem::Mysql, "mysql/"},
        {LogItem::Php, "php/logs/"},
        {LogItem::Mail, "mail/"}}},
      {"all",
       "",
       {{LogItem::Product, "quarno/tmp/log/"},
        {LogItem::ProductPro, "vostrel/tmp/log/"},
        {LogItem::All3, "paldor/tmp/log/"},
        {LogItem::Apache, "apache/logs/"},
        {LogItem::Mysql, "mysql/"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.productId);
    TestRuntime rt;
    FillRecords(rt, c.productId, c.proId);
    for (const auto& [item, folder] : c.folders) {
      rt.launcher.requests.clear();
      // The folder has to exist, since a missing one is reported and never passed to the launcher.
      std::filesystem::create_directories(rt.Path(folder));
      OpenLogFolder(rt.ctx, item);
      ASSERT_EQ(rt.launcher.requests.size(), 1u);
      EXPECT_EQ(rt.launcher.requests[0].commandLine, "explorer " + rt.Location() + folder);
      EXPECT_FALSE(rt.launcher.requests[0].hidden);
    }
    EXPECT_TRUE(rt.prompter.messages.empty());
  }
}

// A folder that is not there, or that the file manager could not open, is named in a box.
TEST(LogFolders, AFolderThatCannotBeOpenedIsNamed) {
  TestRuntime rt;
  FillRecords(rt, "quarno");
  const std::string folder = rt.Location() + "apache/logs/";
  // The folder was not created, so the first message comes without any launch.
  OpenLogFolder(rt.ctx, LogItem::Apache);
  EXPECT_TRUE(rt.launcher.requests.empty()) << "nothing to open";

  std::filesystem::create_directories(folder);
  // Matches by the start of the command line and answers with exit code 1, which counts as a
  // failure in this style.
  rt.launcher.ScriptOut("explorer ", "", 1);
  OpenLogFolder(rt.ctx, LogItem::Apache);
  EXPECT_EQ(rt.launcher.requests.size(), 1u);
  // Both attempts give the same text, one for the missing folder and one for the failed launch.
  EXPECT_EQ(rt.prompter.messages, std::vector<std::string>(2, "无法打开：" + folder));

  // Windows' explorer answers 1 also when it opened the folder.
  rt.ctx.style = PlatformStyle::Windows();
  OpenLogFolder(rt.ctx, LogItem::Apache);
  // Still the two messages from before: the same exit code adds none in the Windows style.
  EXPECT_EQ(rt.prompter.messages.size(), 2u);
}

}  // namespace
}  // namespace runner::testing
