/*
 * Checks how the access protection settings become files: an access file in each protected web
 * folder, built from a template, and one password file filled by the htpasswd tool. The fixture
 * lays out a runtime with templates, folders and an account. The tests then change settings or
 * files, call the functions that apply, toggle, repair or change the protection, and read back the
 * files, the launcher's requests and the messages. Prepare has to run before those calls, since it
 * fills the records they work from. Much of the checking is about order: which file changes first,
 * and what is left when a step throws. RandomPassword is tested at the end on a runtime of its
 * own.
 */
#include "core/access/access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/base/lines.h"
#include "core/config/settings.h"
#include "core/util/error.h"
#include "core/util/text.h"
#include "fakes.h"
#ifndef _WIN32
#include "platform/posix/posix_platform.h"
#endif

namespace runner::testing {
namespace {

namespace fs = std::filesystem;

// 62 characters: ten digits with 0 last, then lower case, then upper case. The order matters,
// because the tests below expect the fake random source's draws 0, 1, 2 and so on to give these
// characters one after another.
constexpr const char* kAlphabet = "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Gives every test a fresh runtime folder and fakes, so files and recorded requests never carry
// over from one test to the next.
class AccessTest : public ::testing::Test {
 protected:
  // Every template the runtime may hold; each names itself so a file shows where it came from.
  void Prepare(const std::string& productId, const std::string& proId = "") {
    // An empty proId leaves the pro records unset, so that layout has no pro folder to protect.
    FillRecords(rt, productId, proId);
    // All the templates are written whatever the layout, so a layout test shows which one was
    // chosen and not merely which one was there.
    for (const char* name : {"adminer", "htdocs", "default", "pro", "quarno", "paldor", "vostrel"}) {
      // The placeholder is indented by four blanks and the lines end in a bare LF. The files
      // written keep that indent before the first inserted line only, and end their lines in CRLF,
      // which is why the expected texts below look as they do.
      rt.Write(std::string("runner/res/qnaccess/") + name + ".qnaccess",
               std::string("# ") + name + "\n    %AUTH_CONFIG%\n");
    }
    // Every layout's folders exist in each test. A folder without an access file was therefore
    // left out by the records, not because it was missing.
    for (const char* folder :
         {"adminer", "htdocs", "quarno/www", "quarnopro/www", "paldor/www", "vostrel/www", "all/www"}) {
      std::filesystem::create_directories(rt.root / folder);
    }
    // The blank in the password is deliberate: the ordinary case already has a character that
    // would split an unquoted argument.
    ctx.UserConfiguration.ApacheAuthAccount = "admin";
    ctx.UserConfiguration.ApacheAuthPassword = "s3cret pass";
  }

  // The access files written, each with the template it came from.
  std::vector<std::pair<std::string, std::string>> AccessFiles() {
    // Searches the whole runtime instead of the expected folders, so an access file in a wrong
    // place turns up as well.
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(rt.root)) {
      if (entry.path().filename() != ".qnaccess") continue;
      // generic_string gives forward slashes on Windows too, so the expected paths are the same on
      // both platforms.
      std::string relative = std::filesystem::relative(entry.path(), rt.root).generic_string();
      std::string content = rt.Read(relative);
      // Takes the template's name from the first line, without its "# ". For "# htdocs\r\n" the
      // line end is found at 8, so 8 - 2 = 6 characters from position 2 give "htdocs".
      found.emplace_back(relative, content.substr(2, content.find("\r\n") - 2));
    }
    // A directory walk has no fixed order. Sorting by path makes the list comparable with the
    // expected ones, which must be written in the same order.
    std::sort(found.begin(), found.end());
    return found;
  }

  // Tells a file left alone from one replaced by a new file. Content alone would not show it when
  // the new text equals the old.
  std::uint64_t Inode(const std::string& relative) const { return FileIdentity(rt.Path(relative)); }

  TestRuntime rt;
  // Declared after rt because it is bound to a part of it, and members are initialised in the
  // order of their declaration.
  Context& ctx = rt.ctx;
};

// One combination of products with the complete list of access files it must produce, sorted by
// path as AccessFiles returns them.
struct LayoutCase {
  std::string productId, proId;
  std::vector<std::pair<std::string, std::string>> files;  // access file, template it came from
};

// A layout is named by its products: "quarno", "quarno_quarnopro", "all".
std::string LayoutName(const LayoutCase& c) { return c.productId + (c.proId.empty() ? "" : "_" + c.proId); }
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutCase. Failures then show the layout's name instead of raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << LayoutName(c); }

// AccessTest derives from the plain Test class, so the parameter has to come in through
// WithParamInterface.
class AccessLayoutTest : public AccessTest, public ::testing::WithParamInterface<LayoutCase> {};

// Compares whole lists, so one access file too many fails just as a missing one does.
TEST_P(AccessLayoutTest, WritesOneAccessFilePerProtectedFolder) {
  Prepare(GetParam().productId, GetParam().proId);
  ApplyApacheAuth(ctx);
  EXPECT_EQ(AccessFiles(), GetParam().files);
}

// A single product's www folder gets the "default" template and its pro folder gets "pro". Under
// "all" each bundle gets the template of its own name, so quarno/www changes from "default" to
// "quarno". The folder all/www exists in every case and is never given a file.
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
                                                       {"vostrel/www/.qnaccess", "vostrel"}}}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and needs them to be unique, so a new case must have an id pair that
                           // meets both.
                           return LayoutName(info.param);
                         });

// Turning protection off keeps the password file in place with no content. No account is left to
// hash, so the tool must not be run at all.
TEST_F(AccessTest, ProtectionOffGrantsEverybodyAndEmptiesThePasswordFile) {
  Prepare("quarno");
  // Starts with an account in the file; otherwise an untouched file could pass for an emptied one.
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
  // Only AuthName carries the template's four blanks, because the inserted text replaces the
  // placeholder after them. Its further lines start at the margin.
  EXPECT_NE(file.find("    AuthName \"quarno runner authentication required\"\r\nAuthType Basic\r\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("Require valid-user\r\n"), std::string::npos);
  EXPECT_TRUE(rt.Exists("apache/auth/.htaccess"));  // created with its folder for the tool to fill
}

TEST_F(AccessTest, ThePasswordReachesTheToolOnStandardInputOnly) {
  Prepare("quarno");
  // With this debug level the command is echoed to the console, so the checks at the end can show
  // that the echo names the tool but not the password.
  ctx.DebugMode = 2;
  // A quote inside and a backslash at the end are the hard cases of Windows quoting: a backslash
  // not doubled there would escape the closing quote and swallow what follows.
  ctx.UserConfiguration.ApacheAuthAccount = "ad \"min\\";
  const std::string password = "p@ss \"w\\ord' $x `y` 100%";
  ctx.UserConfiguration.ApacheAuthPassword = password;
  ApplyApacheAuth(ctx);

  // There is no password file yet, so nothing needs checking first and the tool runs just once.
  ASSERT_EQ(rt.launcher.requests.size(), 1u);
  const LaunchRequest& request = rt.launcher.requests[0];
  EXPECT_EQ(request.input, password);
  // Searches for the first four characters only. Quoting could alter the later part of the
  // password, and a search for the whole text would then miss a leak.
  EXPECT_EQ(request.commandLine.find("p@ss"), std::string::npos);
  // Splits by the rules a Windows program applies to its command line, so the arguments are
  // compared as the tool would receive them, after quoting is undone.
  const std::vector<std::string> args = SplitWindowsCommandLine(request.commandLine);
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], ctx.ApacheConfig.HtpasswdExe);
  EXPECT_EQ(args[1], "-i");
  // The tool fills a new file beside the password file, which then takes its place.
  EXPECT_EQ(fs::path(args[2]).parent_path(), rt.root / "apache/auth");
  EXPECT_TRUE(IsWriterTemporary(fs::path(args[2]).filename().string())) << args[2];
  EXPECT_EQ(args[3], "ad \"min\\");
  EXPECT_TRUE(request.hidden);
  // The temporary file must be gone: the password file is the only entry left in the folder.
  EXPECT_EQ(FolderEntries(rt.root / "apache/auth"), std::vector<std::string>{".htaccess"});
  // rfind with position 0 looks at the start of the text alone, so a result of 0 means "begins
  // with". The other prefix checks here use the same form.
  EXPECT_EQ(rt.Read("apache/auth/.htaccess").rfind("ad \"min\\:", 0), 0u);
  EXPECT_NE(rt.console.text.find("htpasswd"), std::string::npos);
  EXPECT_EQ(rt.console.text.find("p@ss"), std::string::npos) << rt.console.text;
}

// Every command of runnerctl applies the protection: a file that already holds the account is left
// alone, so a request in that moment never meets an empty or half-written file.
TEST_F(AccessTest, ThePasswordFileIsReplacedOnlyWhenItsAccountChanges) {
  Prepare("quarno");
  ApplyApacheAuth(ctx);
  const std::string first = rt.Read("apache/auth/.htaccess");
  const std::uint64_t inode = Inode("apache/auth/.htaccess");
  // Forgets the run that made the file, so the count below belongs to the second call alone.
  rt.launcher.requests.clear();
  ApplyApacheAuth(ctx);
  ASSERT_EQ(rt.launcher.requests.size(), 1u);  // the tool only checks the password
  EXPECT_EQ(SplitWindowsCommandLine(rt.launcher.requests[0].commandLine)[1], "-v");
  EXPECT_EQ(Inode("apache/auth/.htaccess"), inode);

  // First a new password for the same account, then another account. Both must lead to a new file.
  for (auto [account, password] :
       std::vector<std::pair<std::string, std::string>>{{"admin", "other pass"}, {"root", "other pass"}}) {
    ctx.UserConfiguration.ApacheAuthAccount = account;
    ctx.UserConfiguration.ApacheAuthPassword = password;
    ApplyApacheAuth(ctx);
    const std::string now = rt.Read("apache/auth/.htaccess");
    EXPECT_EQ(now.rfind(account + ":", 0), 0u) << now;
    // The new file is built from nothing and not added to: after the change to "root" no line for
    // "admin" may remain.
    EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 1) << "one account alone: " << now;
    EXPECT_NE(now, first);
  }

  ctx.UserConfiguration.EnableApacheAuth = false;
  ApplyApacheAuth(ctx);
  EXPECT_EQ(rt.Read("apache/auth/.htaccess"), "");
  const std::uint64_t emptied = Inode("apache/auth/.htaccess");
  // With protection still off and the file already empty, another call has nothing to do. It must
  // neither run the tool nor put a new empty file in place.
  rt.launcher.requests.clear();
  ApplyApacheAuth(ctx);
  EXPECT_TRUE(rt.launcher.requests.empty());
  EXPECT_EQ(Inode("apache/auth/.htaccess"), emptied);
  EXPECT_EQ(FolderEntries(rt.root / "apache/auth"), std::vector<std::string>{".htaccess"});
}

TEST_F(AccessTest, APasswordTheToolCannotTakeIsRefusedBeforeAnythingChanges) {
  Prepare("quarno");
  ctx.settings.loaded = true;
  // Puts a good password file in place first, so the loop can show that refused passwords leave it
  // unchanged.
  ApplyApacheAuth(ctx);
  const std::string before = rt.Read("apache/auth/.htaccess");
  std::string chinese;
  for (int i = 0; i < 86; ++i) chinese += "密";  // 258 bytes in UTF-8
  // One byte over the limit, then 86 characters that are 258 bytes, then a short text with a line
  // break. The second shows that bytes are counted and not characters.
  for (const std::string& password : {std::string(256, 'a'), chinese, std::string("two\nlines")}) {
    rt.launcher.requests.clear();
    rt.prompter.messages.clear();
    // The refusal has to come before any effect: the settings in memory, the settings file and the
    // launcher are checked in turn below.
    EXPECT_FALSE(ChangeApacheAuthAccount(ctx, "admin", password));
    EXPECT_EQ(rt.prompter.messages,
              std::vector<std::string>{"访问验证密码不能超过 255 个字节，也不能包含换行符。"});
    EXPECT_EQ(ctx.UserConfiguration.ApacheAuthPassword, "s3cret pass");
    EXPECT_FALSE(rt.Exists("runner/config.user.json"));
    EXPECT_TRUE(rt.launcher.requests.empty());

    // One that reached the settings another way is refused the same, and the old file stays.
    ctx.UserConfiguration.ApacheAuthPassword = password;
    // Here the password is already in the settings, so no dialog can turn it down. Applying it
    // throws before the password file is touched.
    EXPECT_THROW(ApplyApacheAuth(ctx), RunnerError);
    EXPECT_EQ(rt.Read("apache/auth/.htaccess"), before);
    // Puts the good password back, because the next pass again expects to find it unchanged after
    // the refusal.
    ctx.UserConfiguration.ApacheAuthPassword = "s3cret pass";
  }
  EXPECT_TRUE(ChangeApacheAuthAccount(ctx, "admin", std::string(255, 'a')));  // the longest it takes
  EXPECT_NE(rt.Read("apache/auth/.htaccess"), before);
}

TEST_F(AccessTest, AFailingToolKeepsTheOldPasswordFile) {
  Prepare("quarno");
  rt.Write("apache/auth/.htaccess", "admin:$apr1$old$hash\n");
  // Makes the tool print an error and end with exit code 5, so both the failure and its output can
  // be followed into the exception.
  rt.launcher.ScriptOut(ctx.ApacheConfig.HtpasswdExe, "htpasswd: cannot modify file\n", 5);
  try {
    ApplyApacheAuth(ctx);
    // FAIL records the failure and returns from the test; it throws nothing that the handler below
    // could catch.
    FAIL() << "no error";
  } catch (const RunnerError& e) {
    // The error must name the password file and repeat what the tool said, since the user sees
    // neither otherwise.
    EXPECT_NE(std::string(e.what()).find(ctx.ApacheConfig.PasswordFile), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("cannot modify file"), std::string::npos) << e.what();
  }
  EXPECT_EQ(rt.Read("apache/auth/.htaccess"), "admin:$apr1$old$hash\n");
  // The half-made temporary file is removed on failure too, not only after a successful
  // replacement.
  EXPECT_EQ(FolderEntries(rt.root / "apache/auth"), std::vector<std::string>{".htaccess"});
}

#ifndef _WIN32  // Debian's Apache tool behind a shell script
// Apache's own tool: it salts every hash, so a file it wrote again would differ.
TEST_F(AccessTest, TheRealToolsFileIsCheckedNotRewritten) {
  if (!fs::exists("/usr/bin/htpasswd")) GTEST_SKIP() << "Apache's password tool is not installed";
  Prepare("quarno");
  // Stands where the runtime's own tool would be. "$@" hands each argument on unchanged, and exec
  // lets the real tool take over the script's standard input and exit code.
  rt.Write("apache/bin/htpasswd", "#!/bin/sh\nexec /usr/bin/htpasswd \"$@\"\n");
  fs::permissions(rt.Path("apache/bin/htpasswd"), fs::perms::owner_all);
  // Only its address is stored in the context, so it has to live until the last launch of this
  // test.
  PosixLauncher real;
  ctx.sv.launcher = &real;
  ApplyApacheAuth(ctx);
  const std::string written = rt.Read("apache/auth/.htaccess");
  EXPECT_EQ(written.rfind("admin:$", 0), 0u) << written;
  ApplyApacheAuth(ctx);
  EXPECT_EQ(rt.Read("apache/auth/.htaccess"), written);
  // The stored hash no longer fits this password, so here the check must lead to a new file.
  ctx.UserConfiguration.ApacheAuthPassword = "changed";
  ApplyApacheAuth(ctx);
  EXPECT_NE(rt.Read("apache/auth/.htaccess"), written);
}
#endif

TEST_F(AccessTest, AFailureOfAnAccessFileKeepsAWorkingPasswordFile) {
  Prepare("quarno");
  rt.Write("apache/auth/.htaccess", "admin:$apr1$old$hash\n");
  // Without its template the htdocs access file cannot be written, which makes the call fail after
  // the password file was handled.
  fs::remove(rt.root / "runner/res/qnaccess/htdocs.qnaccess");
  bool refreshed = false;
  const auto watch = ctx.authInfoChanged.Connect([&] { refreshed = true; });
  EXPECT_THROW(ApplyApacheAuth(ctx), RunnerError);
  EXPECT_EQ(rt.Read("apache/auth/.htaccess").rfind("admin:", 0), 0u);
  // A changed hash shows that the password file is replaced before the access files are written.
  // Sites that already demand a user then have a valid account to check against.
  EXPECT_NE(rt.Read("apache/auth/.htaccess"), "admin:$apr1$old$hash\n");
  // The signal belongs to a completed change; after a failure nothing is announced.
  EXPECT_FALSE(refreshed);
}

// Turning protection off, the account stays in the password file until every access file has stopped
// demanding it: an access file that cannot be written leaves the sites as they were, not locked.
TEST_F(AccessTest, TurningProtectionOffKeepsTheAccountUntilTheSitesAreOpen) {
  Prepare("quarno");
  ctx.UserConfiguration.EnableApacheAuth = false;
  rt.Write("apache/auth/.htaccess", "admin:$apr1$old$hash\n");
  // The same failure as in the test before, but the password file keeps even its old hash: when
  // turning off, it is emptied only after the access files.
  std::filesystem::remove(rt.root / "runner/res/qnaccess/htdocs.qnaccess");
  EXPECT_THROW(ApplyApacheAuth(ctx), RunnerError);
  EXPECT_EQ(rt.Read("apache/auth/.htaccess"), "admin:$apr1$old$hash\n");
}

TEST_F(AccessTest, TheToggleRewritesTheFilesAndSavesTheFlag) {
  Prepare("quarno");
  ctx.settings.loaded = true;
  int refreshed = 0;
  const auto watch = ctx.authInfoChanged.Connect([&] { ++refreshed; });
  SetApacheAuthEnabled(ctx, false);
  EXPECT_FALSE(ctx.UserConfiguration.EnableApacheAuth);
  EXPECT_EQ(rt.Read("adminer/.qnaccess"), "# adminer\r\n    Require all granted\r\n");
  // Exactly one signal for one toggle, although several files and the settings change.
  EXPECT_EQ(refreshed, 1);
  // The search text has no blank after the colon because the settings are saved as compact JSON.
  EXPECT_NE(rt.Read("runner/config.user.json").find("\"EnableApacheAuth\":false"), std::string::npos);
}

// A toggle cut short in the access files (a template gone stands for a process that ended there):
// the settings file says protected only once the files demand the account, and says open before they
// stop demanding it.
TEST_F(AccessTest, TheSettingsNeverClaimMoreThanTheFilesEnforce) {
  Prepare("quarno");
  ctx.settings.loaded = true;
  SetApacheAuthEnabled(ctx, false);
  const std::string htdocsTemplate = rt.Read("runner/res/qnaccess/htdocs.qnaccess");
  std::filesystem::remove(rt.root / "runner/res/qnaccess/htdocs.qnaccess");
  // Turning on writes the files first and the flag last, so a failure in between leaves the
  // recorded value at false.
  EXPECT_THROW(SetApacheAuthEnabled(ctx, true), RunnerError);
  EXPECT_NE(rt.Read("runner/config.user.json").find("\"EnableApacheAuth\":false"), std::string::npos)
      << "recorded as on while htdocs is open";

  // With the template back, a complete switch on gives the second half a state where every folder
  // is protected.
  rt.Write("runner/res/qnaccess/htdocs.qnaccess", htdocsTemplate);
  SetApacheAuthEnabled(ctx, true);
  std::filesystem::remove(rt.root / "runner/res/qnaccess/htdocs.qnaccess");
  EXPECT_THROW(SetApacheAuthEnabled(ctx, false), RunnerError);
  EXPECT_NE(rt.Read("runner/config.user.json").find("\"EnableApacheAuth\":false"), std::string::npos);
  // adminer was opened before the failure at htdocs, so the two folders now differ. The recorded
  // "off" claims less protection than htdocs still has, never more.
  EXPECT_NE(rt.Read("adminer/.qnaccess").find("Require all granted"), std::string::npos);
  EXPECT_NE(rt.Read("htdocs/.qnaccess").find("Require valid-user"), std::string::npos) << "still protected";
}

// The repair rewrites nothing while the files are in force, makes missing ones quietly, and says so
// when it finds files that differ from the settings.
TEST_F(AccessTest, TheRepairActsOnlyOnADifferenceAndSaysSo) {
  Prepare("quarno");
  // The result is true when the repair had to write something. Missing files count as a new
  // runtime, so the panel stays silent.
  EXPECT_TRUE(RepairApacheAuth(ctx));  // a new runtime: the files are made
  EXPECT_EQ(rt.panel.text, "");
  EXPECT_NE(rt.Read("htdocs/.qnaccess").find("Require valid-user"), std::string::npos);

  // Identities and the number of tool runs are noted after the first repair; the second must leave
  // all three as they are.
  const std::uint64_t passwordFile = Inode("apache/auth/.htaccess");
  const std::uint64_t accessFile = Inode("quarno/www/.qnaccess");
  const std::size_t runs = rt.launcher.requests.size();
  EXPECT_FALSE(RepairApacheAuth(ctx));
  EXPECT_EQ(Inode("apache/auth/.htaccess"), passwordFile);
  EXPECT_EQ(Inode("quarno/www/.qnaccess"), accessFile);
  EXPECT_EQ(rt.launcher.requests.size(), runs) << "the password tool is not run either";

  // Each entry overwrites one file with a state that contradicts the settings. All three can be
  // told from the text of the file alone.
  const std::vector<std::pair<std::string, std::string>> differences = {
      {"quarno/www/.qnaccess", "# default\r\n    Require all granted\r\n"},  // open under protection
      {"apache/auth/.htaccess", ""},                                         // the account gone
      {"apache/auth/.htaccess", "someone:hash\n"},                           // another account
  };
  // Every pass starts from the state the pass before repaired, so exactly one file is wrong at a
  // time.
  for (const auto& [file, content] : differences) {
    SCOPED_TRACE(file + ": " + content);
    rt.panel.text.clear();
    rt.Write(file, content);
    EXPECT_TRUE(RepairApacheAuth(ctx));
    // The text says that the files did not match the settings and were made again from them.
    EXPECT_EQ(rt.panel.text, "\r\n访问验证文件与设置不一致，已按设置重新生成。");
    EXPECT_NE(rt.Read("quarno/www/.qnaccess").find("Require valid-user"), std::string::npos);
    EXPECT_EQ(rt.Read("apache/auth/.htaccess").rfind("admin:", 0), 0u);
  }
}

// Settings that say off beside access files that still demand the account (a switch cut short
// either way, or a hand edit of the settings): in doubt the sites stay protected and the settings
// turn on. Only where no access file demands the account any more do the files follow "off".
TEST_F(AccessTest, TheRepairKeepsTheProtectionWhileAnAccessFileDemandsTheAccount) {
  Prepare("quarno");
  const std::string open = "# htdocs\r\n    Require all granted\r\n";
  // The edits decide which access files no longer demand the account; keptOn is the expected state
  // of the flag and the files after the repair.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;  // after the files were made protected
    bool keptOn;
  } cases[] = {
      {"every file protects", {}, true},
      {"a switch off cut short after one file", {{"htdocs/.qnaccess", open}}, true},
      {"every access file open, the account still in the password file",
       {{"htdocs/.qnaccess", open},
        {"adminer/.qnaccess", "# adminer\r\n    Require all granted\r\n"},
        {"quarno/www/.qnaccess", "# default\r\n    Require all granted\r\n"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds a fully protected state anew, because the pass before may have left protection off.
    ctx.UserConfiguration.EnableApacheAuth = true;
    ApplyApacheAuth(ctx);
    for (const auto& [file, content] : c.edits) rt.Write(file, content);
    // Changes the flag without applying it, which creates the contradiction the repair has to
    // settle.
    ctx.UserConfiguration.EnableApacheAuth = false;
    rt.panel.text.clear();
    EXPECT_TRUE(RepairApacheAuth(ctx));
    EXPECT_EQ(ctx.UserConfiguration.EnableApacheAuth, c.keptOn);
    EXPECT_EQ(rt.Read("htdocs/.qnaccess").find("Require valid-user") != std::string::npos, c.keptOn);
    EXPECT_EQ(rt.Read("apache/auth/.htaccess").rfind("admin:", 0) == 0, c.keptOn);
    // When protection is kept, the message tells the user to switch it off once more if that was
    // meant. Otherwise it is the ordinary message about regenerated files.
    EXPECT_EQ(
        rt.panel.text,
        c.keptOn
            ? "\r\n访问验证设置为关闭，但访问文件仍要求登录：已保持访问验证开启。如要关闭，请再关闭一次。"
            : "\r\n访问验证文件与设置不一致，已按设置重新生成。");
    // A second repair finds nothing to do, so flag and files agree whichever way the first one
    // decided.
    EXPECT_FALSE(RepairApacheAuth(ctx)) << "settled";
  }
}

// The files follow the settings file as it is now: a change another process saved since this one
// loaded is not turned back by this one's next regeneration.
TEST_F(AccessTest, TheFilesFollowWhatAnotherProcessSaved) {
  Prepare("quarno");
  LoadConfig(ctx);  // no file yet: protection on, no account
  TestRuntime other;
  // The second runtime has its own folder; sharing the executable's path makes both contexts use
  // the same settings file, as two processes of one installation would.
  other.ctx.exePath = ctx.exePath;
  LoadConfig(other.ctx);
  other.ctx.UserConfiguration.EnableApacheAuth = false;
  other.ctx.UserConfiguration.ApacheAuthAccount = "someone";
  SaveConfig(other.ctx, AfterSave::Release);

  ApplyApacheAuth(ctx);
  // ctx still had protection on in memory. The value saved by the other context wins, and the
  // files are written from it.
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
  // Nothing clears the messages between the two attempts, so one for each is expected.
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
  // Only a truly empty field is refused; the text is not trimmed before the test or before it is
  // saved.
  EXPECT_TRUE(ChangeApacheAuthAccount(ctx, "  ", "new pass"));  // blanks are a value
  EXPECT_EQ(ctx.UserConfiguration.ApacheAuthAccount, "  ");
  const std::string saved = rt.Read("runner/config.user.json");
  EXPECT_NE(saved.find("\"ApacheAuthAccount\":\"  \""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("new pass"), std::string::npos) << "stored protected, never in the clear";
  // One run suffices, because no password file exists yet that could be checked first.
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
  // A length argument of 10 gives 11 characters. The fake source counts up from 0, so draws 0 to
  // 10 pick "1234567890" and then "a".
  EXPECT_EQ(RandomPassword(rt.ctx, 10), "1234567890a");
  // Starts the counting again, so that 61 + 1 = 62 draws run through the alphabet exactly once.
  rt.random.next = 0;
  EXPECT_EQ(RandomPassword(rt.ctx, 61), kAlphabet);  // one draw per character, in alphabet order
}

TEST(RandomPasswordTest, EveryCharacterOccursWithTheSecureSource) {
  TestRuntime rt;
  rt.ctx.sv.random = &SecureRandom();
  const std::string alphabet = kAlphabet;
  std::set<char> seen;
  // 1000 passwords of 11 characters make 11000 draws, about 177 for each of the 62 characters. A
  // character missing by pure chance is practically impossible.
  for (int i = 0; i < 1000; ++i) {
    const std::string password = RandomPassword(rt.ctx, 10);
    ASSERT_EQ(password.size(), 11u);
    for (char c : password) {
      ASSERT_NE(alphabet.find(c), std::string::npos) << c;
      seen.insert(c);
    }
  }
  // 62 is the length of kAlphabet and has to change with it.
  EXPECT_EQ(seen.size(), 62u);
}

}  // namespace
}  // namespace runner::testing
