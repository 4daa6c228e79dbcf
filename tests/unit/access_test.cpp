#include "core/serverconf/access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/config/settings.h"
#include "core/error.h"
#include "core/util/text.h"
#include "fakes.h"
#include "platform/posix/posix_platform.h"

namespace runner::testing {
namespace {

constexpr const char* kAlphabet = "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

class AccessTest : public ::testing::Test {
 protected:
  // Every template the runtime may hold; each names itself so a file shows where it came from.
  void Prepare(const std::string& productId, const std::string& proId = "") {
    FillRecords(rt, productId, proId);
    for (const char* name : {"adminer", "htdocs", "default", "pro", "quarno", "paldor", "vostrel"}) {
      rt.Write(std::string("runner/res/qnaccess/") + name + ".qnaccess",
               std::string("# ") + name + "\n    %AUTH_CONFIG%\n");
    }
    for (const char* folder :
         {"adminer", "htdocs", "quarno/www", "quarnopro/www", "paldor/www", "vostrel/www", "all/www"}) {
      std::filesystem::create_directories(rt.root / folder);
    }
    ctx.UserConfiguration.ApacheAuthAccount = "admin";
    ctx.UserConfiguration.ApacheAuthPassword = "s3cret pass";
  }

  // The access files written, each with the template it came from.
  std::vector<std::pair<std::string, std::string>> AccessFiles() {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(rt.root)) {
      if (entry.path().filename() != ".qnaccess") continue;
      std::string relative = std::filesystem::relative(entry.path(), rt.root).string();
      std::string content = rt.Read(relative);
      found.emplace_back(relative, content.substr(2, content.find("\r\n") - 2));
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  TestRuntime rt;
  Context& ctx = rt.ctx;
};

struct LayoutCase {
  std::string productId, proId;
  std::vector<std::pair<std::string, std::string>> files;  // access file, template it came from
};

class AccessLayoutTest : public AccessTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(AccessLayoutTest, WritesOneAccessFilePerProtectedFolder) {
  Prepare(GetParam().productId, GetParam().proId);
  ApplyApacheAuth(ctx);
  EXPECT_EQ(AccessFiles(), GetParam().files);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AccessLayoutTest,
                         ::testing::Values(LayoutCase{"quarno",
                                                      "",
                                                      {{"adminer/.qnaccess", "adminer"},
                                                       {"htdocs/.qnaccess", "htdocs"},
                                                       {"quarno/www/.qnaccess", "default"}}},
                                           LayoutCase{"quarno",
                                                      "quarnopro",
                                                      {{"adminer/.qnaccess", "adminer"},
                                                       {"htdocs/.qnaccess", "htdocs"},
                                                       {"quarno/www/.qnaccess", "default"},
                                                       {"quarnopro/www/.qnaccess", "pro"}}},
                                           LayoutCase{"all",
                                                      "",
                                                      {{"adminer/.qnaccess", "adminer"},
                                                       {"htdocs/.qnaccess", "htdocs"},
                                                       {"paldor/www/.qnaccess", "paldor"},
                                                       {"quarno/www/.qnaccess", "quarno"},
                                                       {"vostrel/www/.qnaccess", "vostrel"}}}));

TEST_F(AccessTest, ProtectionOffGrantsEverybodyAndEmptiesThePasswordFile) {
  Prepare("quarno");
  rt.Write("apache/auth/.htaccess", "admin:$apr1$old$hash\n");
  ctx.UserConfiguration.EnableApacheAuth = false;
  ApplyApacheAuth(ctx);
  EXPECT_EQ(rt.Read("apache/auth/.htaccess"), "");
  EXPECT_TRUE(rt.launcher.requests.empty());
  EXPECT_EQ(rt.Read("htdocs/.qnaccess"), "# htdocs\r\n    Require all granted\r\n");
}

TEST_F(AccessTest, ProtectionOnDemandsAValidUser) {
  Prepare("quarno");
  ApplyApacheAuth(ctx);
  const std::string file = rt.Read("quarno/www/.qnaccess");
  EXPECT_NE(file.find("    AuthName \"quarno runner authentication required\"\r\nAuthType Basic\r\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("Require valid-user\r\n"), std::string::npos);
  EXPECT_TRUE(rt.Exists("apache/auth/.htaccess"));  // created with its folder for the tool to fill
}

TEST_F(AccessTest, ThePasswordReachesTheToolOnStandardInputOnly) {
  Prepare("quarno");
  ctx.DebugMode = 2;
  ctx.UserConfiguration.ApacheAuthAccount = "ad \"min\\";
  const std::string password = "p@ss \"w\\ord' $x `y` 100%";
  ctx.UserConfiguration.ApacheAuthPassword = password;
  rt.launcher.ScriptOut(ctx.ApacheConfig.HtpasswdExe, "Adding password for user ad \"min\\\n" + password);
  ApplyApacheAuth(ctx);

  ASSERT_EQ(rt.launcher.requests.size(), 1u);
  const LaunchRequest& request = rt.launcher.requests[0];
  EXPECT_EQ(request.input, password);
  EXPECT_EQ(request.commandLine.find("p@ss"), std::string::npos);
  EXPECT_EQ(SplitWindowsCommandLine(request.commandLine),
            (std::vector<std::string>{ctx.ApacheConfig.HtpasswdExe, "-i", ctx.ApacheConfig.PasswordFile,
                                      "ad \"min\\"}));
  EXPECT_TRUE(request.hidden);
  EXPECT_NE(rt.console.text.find("htpasswd"), std::string::npos);
  EXPECT_EQ(rt.console.text.find("p@ss"), std::string::npos) << rt.console.text;
}

TEST_F(AccessTest, AFailureAfterTheFirstStepLeavesThePasswordFileEmpty) {
  Prepare("quarno");
  rt.Write("apache/auth/.htaccess", "admin:$apr1$old$hash\n");
  std::filesystem::remove(rt.root / "runner/res/qnaccess/htdocs.qnaccess");
  bool refreshed = false;
  ctx.onAuthInfoChanged = [&] { refreshed = true; };
  EXPECT_THROW(ApplyApacheAuth(ctx), RunnerError);
  EXPECT_EQ(rt.Read("apache/auth/.htaccess"), "");
  EXPECT_FALSE(refreshed);
}

// Turning protection off, the account stays in the password file until every access file has stopped
// demanding it: an access file that cannot be written leaves the sites as they were, not locked.
TEST_F(AccessTest, TurningProtectionOffKeepsTheAccountUntilTheSitesAreOpen) {
  Prepare("quarno");
  ctx.UserConfiguration.EnableApacheAuth = false;
  rt.Write("apache/auth/.htaccess", "admin:$apr1$old$hash\n");
  std::filesystem::remove(rt.root / "runner/res/qnaccess/htdocs.qnaccess");
  EXPECT_THROW(ApplyApacheAuth(ctx), RunnerError);
  EXPECT_EQ(rt.Read("apache/auth/.htaccess"), "admin:$apr1$old$hash\n");
}

TEST_F(AccessTest, TheToggleRewritesTheFilesAndSavesTheFlag) {
  Prepare("quarno");
  ctx.settings.loaded = true;
  int refreshed = 0;
  ctx.onAuthInfoChanged = [&] { ++refreshed; };
  SetApacheAuthEnabled(ctx, false);
  EXPECT_FALSE(ctx.UserConfiguration.EnableApacheAuth);
  EXPECT_EQ(rt.Read("adminer/.qnaccess"), "# adminer\r\n    Require all granted\r\n");
  EXPECT_EQ(refreshed, 1);
  EXPECT_NE(rt.Read("runner/config.user.json").find("\"EnableApacheAuth\":false"), std::string::npos);
}

// The files follow the settings file as it is now: a change another process saved since this one
// loaded is not turned back by this one's next regeneration.
TEST_F(AccessTest, TheFilesFollowWhatAnotherProcessSaved) {
  Prepare("quarno");
  LoadConfig(ctx);  // no file yet: protection on, no account
  TestRuntime other;
  other.ctx.exePath = ctx.exePath;
  LoadConfig(other.ctx);
  other.ctx.UserConfiguration.EnableApacheAuth = false;
  other.ctx.UserConfiguration.ApacheAuthAccount = "someone";
  SaveConfig(other.ctx, true);

  ApplyApacheAuth(ctx);
  EXPECT_FALSE(ctx.UserConfiguration.EnableApacheAuth);
  EXPECT_EQ(rt.Read("adminer/.qnaccess"), "# adminer\r\n    Require all granted\r\n");
  EXPECT_TRUE(rt.launcher.requests.empty());
}

TEST_F(AccessTest, TheAccountDialogRefusesEmptyFieldsAndChangesNothing) {
  Prepare("quarno");
  ctx.settings.loaded = true;
  for (const auto& [account, password] :
       std::vector<std::pair<std::string, std::string>>{{"", "pw"}, {"me", ""}}) {
    EXPECT_FALSE(ChangeApacheAuthAccount(ctx, account, password));
  }
  EXPECT_EQ(rt.prompter.messages,
            (std::vector<std::string>{"用户名或密码不能为空。", "用户名或密码不能为空。"}));
  EXPECT_EQ(ctx.UserConfiguration.ApacheAuthAccount, "admin");
  EXPECT_EQ(ctx.UserConfiguration.ApacheAuthPassword, "s3cret pass");
  EXPECT_FALSE(rt.Exists("runner/config.user.json"));
  EXPECT_FALSE(rt.Exists("htdocs/.qnaccess"));
  EXPECT_TRUE(rt.launcher.requests.empty());
}

TEST_F(AccessTest, TheAccountDialogSavesAndApplies) {
  Prepare("quarno");
  ctx.settings.loaded = true;
  EXPECT_TRUE(ChangeApacheAuthAccount(ctx, "  ", "new pass"));  // blanks are a value
  EXPECT_EQ(ctx.UserConfiguration.ApacheAuthAccount, "  ");
  const std::string saved = rt.Read("runner/config.user.json");
  EXPECT_NE(saved.find("\"ApacheAuthAccount\":\"  \""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("new pass"), std::string::npos) << "stored protected, never in the clear";
  ASSERT_EQ(rt.launcher.requests.size(), 1u);
  EXPECT_EQ(rt.launcher.requests[0].input, "new pass");
  EXPECT_TRUE(rt.Exists("htdocs/.qnaccess"));
}

TEST_F(AccessTest, CopyPutsTheRealPasswordOnTheClipboard) {
  Prepare("quarno");
  EXPECT_EQ(CopyAuthPassword(ctx), "已复制");
  EXPECT_EQ(rt.shell.clipboard, "s3cret pass");
}

TEST(RandomPasswordTest, DrawsNPlusOneCharactersFromTheAlphabet) {
  TestRuntime rt;
  EXPECT_EQ(RandomPassword(rt.ctx, 10), "1234567890a");
  rt.random.next = 0;
  EXPECT_EQ(RandomPassword(rt.ctx, 61), kAlphabet);  // one draw per character, in alphabet order
}

TEST(RandomPasswordTest, EveryCharacterOccursWithTheSecureSource) {
  TestRuntime rt;
  SodiumRandom secure;
  rt.ctx.sv.random = &secure;
  const std::string alphabet = kAlphabet;
  std::set<char> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string password = RandomPassword(rt.ctx, 10);
    ASSERT_EQ(password.size(), 11u);
    for (char c : password) {
      ASSERT_NE(alphabet.find(c), std::string::npos) << c;
      seen.insert(c);
    }
  }
  EXPECT_EQ(seen.size(), 62u);
}

}  // namespace
}  // namespace runner::testing
