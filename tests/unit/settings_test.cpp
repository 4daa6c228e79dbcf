/*
 * These tests pin how the panel's settings are loaded from an ini file and a JSON user file, how
 * they are saved back, and how ports are written into the JSON before a runtime has been opened. A
 * test usually builds a TestRuntime with its own folder, writes raw file text there, calls
 * LoadConfig, changes fields of UserConfiguration, calls SaveConfig, then compares the file text
 * or what a second runtime loads from it. A successful load has to come before a save: after a
 * failed load, or after a save with AfterSave::Release, SaveConfig returns false and leaves the
 * file alone. WriteSavedPorts needs no load, just the paths that FillOsEnvironment sets.
 */
#include "core/config/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/util/error.h"
#include "core/util/text.h"
#include "fakes.h"
#include "platform/files.h"
#include "sys/base64.h"

namespace runner {
namespace {

using Json = nlohmann::ordered_json;
using testing::TestRuntime;

// Both paths are relative to the runtime folder; put after Location() they give the absolute paths
// that LoadConfig stores in OsEnvironment.
constexpr const char* kUserFile = "runner/config.user.json";
constexpr const char* kIniFile = "runner/config.ini";

// Builds the stored form of a password as these tests expect it: the text reversed behind a
// "PROT:" mark, then Base64. For "old" the encoded text is "PROT:dlo". Loading must turn this back
// into the plain text, and saving must produce exactly this form.
std::string Protected(const std::string& plain) {
  return Base64Encode("PROT:" + std::string(plain.rbegin(), plain.rend()));
}

// The Json alias is ordered_json, which iterates in insertion order, so after a parse the result
// is the order of members in the file. With the plain json type the names would come back sorted
// and the order checks would prove nothing.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The result is false because no LastRunTime has been saved yet, so a caller can tell a first run
// from a later one.
TEST(LoadConfigTest, FirstRunGivesDefaultsAndLocations) {
  TestRuntime rt;
  rt.Write(kIniFile, "[debug]\nmode = 1\n");
  EXPECT_FALSE(LoadConfig(rt.ctx));
  const UserConfigurationRecord& u = rt.ctx.UserConfiguration;
  EXPECT_EQ(u.ApachePort, 80);
  EXPECT_EQ(u.MysqlPort, 3306);
  EXPECT_EQ(u.Language, "zh_cn");
  EXPECT_FALSE(u.AutoChangePort);
  EXPECT_TRUE(u.EnableApacheAuth);
  EXPECT_EQ(u.ApacheAuthAccount, "");
  EXPECT_EQ(u.ApacheAuthPassword, "");
  EXPECT_EQ(rt.ctx.DebugMode, 1);
  const OsEnvironmentRecord& os = rt.ctx.OsEnvironment;
  const std::string loc = rt.Location();
  EXPECT_EQ(os.Exe, loc + "runner_panel");
  EXPECT_EQ(os.Location, loc);
  EXPECT_EQ(os.RunnerLocation, loc + "runner/");
  EXPECT_EQ(os.ConfigIniFile, loc + "runner/config.ini");
  EXPECT_EQ(os.UserConfigFile, loc + "runner/config.user.json");
  EXPECT_EQ(os.Architecture, "x64");
  // The whole text is compared, so an additional or reordered log entry fails the test too.
  // Entries after the header begin with their line break, which is why the text ends without one.
  EXPECT_EQ(rt.console.text,
            "=== Debug Console [Mode: 1] ===\r\n"
            "\r\nOS environment info:"
            "\r\n    os.Architecture  : x64"
            "\r\n    os.Exe           : " +
                loc + "runner_panel" + "\r\n    os.Location      : " + loc +
                "\r\n    os.RunnerLocation: " + loc + "runner/");
  EXPECT_FALSE(rt.Exists(kUserFile));  // created only by the first save
}

// The location is cut after the last backslash and keeps it, while the parts added behind it use
// forward slashes; the mixed separators in the expected paths are intended.
TEST(LoadConfigTest, WindowsLocations) {
  TestRuntime rt;
  rt.ctx.style = PlatformStyle::Windows();
  rt.ctx.exePath = "C:\\rt\\runner.exe";
  LoadConfig(rt.ctx);
  const OsEnvironmentRecord& os = rt.ctx.OsEnvironment;
  EXPECT_EQ(os.Location, "C:\\rt\\");
  EXPECT_EQ(os.RunnerLocation, "C:\\rt\\runner/");
  EXPECT_EQ(os.ConfigIniFile, "C:\\rt\\runner/config.ini");
  EXPECT_EQ(os.UserConfigFile, "C:\\rt\\runner/config.user.json");
  EXPECT_EQ(os.Architecture, "x64");  // the VC++ runtime of the 64-bit servers
}

// Without a separator in the path there is no folder to derive the locations from. The load
// throws, but the save that follows it returns false instead of throwing, so shutdown code can
// call it after a failed start.
TEST(LoadConfigTest, ExecutableWithoutFolderIsAnError) {
  TestRuntime rt;
  rt.ctx.exePath = "runner_panel";
  EXPECT_THROW(LoadConfig(rt.ctx), RunnerError);
  EXPECT_FALSE(SaveConfig(rt.ctx, AfterSave::Release));
}

// A leading sign of either kind is accepted, so "+3" gives 3. Text that is not a number, such as
// "x1", is an error, which FailedLoadLeavesTheFileUntouched covers.
TEST(LoadConfigTest, DebugModeValues) {
  for (const auto& [value, mode] :
       std::vector<std::pair<std::string, int>>{{"2", 2}, {"-1", -1}, {"+3", 3}}) {
    TestRuntime rt;
    rt.Write(kIniFile, "[debug]\nmode=" + value + "\n");
    LoadConfig(rt.ctx);
    EXPECT_EQ(rt.ctx.DebugMode, mode) << value;
  }
}

TEST(LoadConfigTest, MemberConversions) {
  // The field result is what LoadConfig returns; the others are the settings expected afterwards,
  // with the defaults standing wherever a member is absent or cannot be converted.
  struct Case {
    std::string json;
    bool result;
    int apache, mysql;
    bool autoChange, auth;
    std::string language;
  };
  // Unusable values fall back one by one without failing the load. A port may be a numeric string
  // or a whole-valued float ("8080", 3307.0), but "x", 33.5 and 99999999999, which exceeds an int,
  // leave the default. Booleans may be the strings "true" and "false"; "yes" and the number 0 are
  // ignored, so EnableApacheAuth stays true. A LastRunTime of 0.4 counts as no earlier run, while
  // 46000.5 and "46000" count as one.
  const std::vector<Case> cases = {
      {R"({"LastRunTime": 46000.5})", true, 80, 3306, false, true, "zh_cn"},
      {R"({"LastRunTime": 0.4})", false, 80, 3306, false, true, "zh_cn"},
      {R"({"LastRunTime": "46000"})", true, 80, 3306, false, true, "zh_cn"},
      {R"({"apache": {"port": "8080"}, "mysql": {"port": 3307.0}})", false, 8080, 3307, false, true, "zh_cn"},
      {R"({"apache": {"port": "x"}, "mysql": {"port": 33.5}})", false, 80, 3306, false, true, "zh_cn"},
      {R"({"apache": 8080, "mysql": {"port": 99999999999}})", false, 80, 3306, false, true, "zh_cn"},
      {R"({"AutoChangePort": "true", "EnableApacheAuth": "false", "language": "en"})", false, 80, 3306, true,
       false, "en"},
      {R"({"AutoChangePort": "yes", "EnableApacheAuth": 0, "language": null})", false, 80, 3306, false, true,
       "zh_cn"},
      {R"({"EnableApacheAuth": false})", false, 80, 3306, false, false, "zh_cn"},
  };
  for (const Case& c : cases) {
    TestRuntime rt;
    rt.Write(kUserFile, c.json);
    EXPECT_EQ(LoadConfig(rt.ctx), c.result) << c.json;
    const UserConfigurationRecord& u = rt.ctx.UserConfiguration;
    EXPECT_EQ(u.ApachePort, c.apache) << c.json;
    EXPECT_EQ(u.MysqlPort, c.mysql) << c.json;
    EXPECT_EQ(u.AutoChangePort, c.autoChange) << c.json;
    EXPECT_EQ(u.EnableApacheAuth, c.auth) << c.json;
    EXPECT_EQ(u.Language, c.language) << c.json;
  }
}

// A stored value that cannot be unsealed is taken as the password itself, so files holding a clear
// password keep working. In the third case the Base64 decodes well, yet the text must come back
// still encoded, not as "not ours".
TEST(LoadConfigTest, PasswordForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Protected("s3cret\"\\"), "s3cret\"\\"},
      {"plainOld", "plainOld"},                              // not Base64
      {Base64Encode("not ours"), Base64Encode("not ours")},  // Base64, but the protector refuses it
      {"", ""},
  };
  for (const auto& [stored, expected] : cases) {
    TestRuntime rt;
    // Building the file through Json escapes quotes and backslashes in the stored value, which
    // pasting it into a string would not.
    rt.Write(kUserFile, Json{{"ApacheAuthPassword", stored}}.dump());
    LoadConfig(rt.ctx);
    EXPECT_EQ(rt.ctx.UserConfiguration.ApacheAuthPassword, expected) << stored;
  }
}

// The exact text fixes member order, spacing and number format at once. LastRunTime is the test
// clock's time as a day count: 10:30 is 10.5 / 24 = 0.4375 of a day.
TEST(SaveConfigTest, NewFileHasTheMembersInOrderOnOneLine) {
  TestRuntime rt;
  LoadConfig(rt.ctx);
  rt.ctx.UserConfiguration.ApacheAuthAccount = "quarno";
  EXPECT_TRUE(SaveConfig(rt.ctx, AfterSave::KeepOpen));
  EXPECT_EQ(
      rt.Read(kUserFile),
      R"({"LastRunTime":46371.4375,"language":"zh_cn","apache":{"port":80},"mysql":{"port":3306},)"
      R"("AutoChangePort":false,"EnableApacheAuth":true,"ApacheAuthAccount":"quarno","ApacheAuthPassword":"",)"
      R"("ServeNetwork":false})");
#ifndef _WIN32
  // It holds the sealed password: for its owner alone from the start.
  const std::optional<files::RegularFileInfo> file = files::RegularFile(rt.Location() + kUserFile);
  ASSERT_TRUE(file);
  // The mask drops the bits above the permissions, leaving read and write for the owner.
  EXPECT_EQ(file->mode & 0777, 0600u);
#endif
}

TEST(SaveConfigTest, KeepsUnknownMembersAndOrderAndUpgradesClearPassword) {
  TestRuntime rt;
  rt.Write(kUserFile,
           R"({"ApacheAuthPassword": "old pass", "mysql": {"extra": [1, 2], "port": 3306}, "theme": "dark",)"
           "\n"
           R"( "AutoChangePort": "true", "language": "en", "apache": {"port": 8080}})");
  // False although the file exists: it has no LastRunTime, so no earlier run is recorded.
  EXPECT_FALSE(LoadConfig(rt.ctx));
  EXPECT_EQ(rt.ctx.UserConfiguration.ApacheAuthPassword, "old pass");
  EXPECT_TRUE(rt.ctx.UserConfiguration.AutoChangePort);
  rt.ctx.UserConfiguration.MysqlPort = 3307;
  ASSERT_TRUE(SaveConfig(rt.ctx, AfterSave::KeepOpen));

  const std::string text = rt.Read(kUserFile);
  // The input was spread over two lines; a save rewrites the document compactly instead of
  // patching its text.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const Json saved = Json::parse(text);
  // Existing members in place; AutoChangePort turns from a string into a Boolean and moves to the end,
  // the missing ones follow in the designed order.
  EXPECT_EQ(Keys(saved), (std::vector<std::string>{"ApacheAuthPassword", "mysql", "theme", "language",
                                                   "apache", "LastRunTime", "AutoChangePort",
                                                   "EnableApacheAuth", "ApacheAuthAccount", "ServeNetwork"}));
  EXPECT_EQ(Keys(saved["mysql"]), (std::vector<std::string>{"extra", "port"}));
  EXPECT_EQ(saved["mysql"]["extra"], Json::parse("[1,2]"));
  EXPECT_EQ(saved["mysql"]["port"], 3307);
  EXPECT_EQ(saved["theme"], "dark");
  EXPECT_EQ(saved["AutoChangePort"], true);
  // The clear password is now sealed, but it was a string before and after, so unlike
  // AutoChangePort it kept its place at the front.
  EXPECT_EQ(saved["ApacheAuthPassword"], Protected("old pass"));
  EXPECT_GT(saved["LastRunTime"].get<double>(), 0);

  // A separate runtime gets a copy of the saved text, so the values must come from the file and
  // not from memory. The load now returns true because the save recorded LastRunTime.
  TestRuntime again;
  again.Write(kUserFile, text);
  EXPECT_TRUE(LoadConfig(again.ctx));
  EXPECT_EQ(again.ctx.UserConfiguration.ApacheAuthPassword, "old pass");
  EXPECT_EQ(again.ctx.UserConfiguration.MysqlPort, 3307);
  EXPECT_EQ(again.ctx.UserConfiguration.Language, "en");
}

// The number 8080 is not read as a port, since a port is looked for inside an object. The load
// keeps the default 80, and the save drops the old member and appends {"port":80}, which leaves
// "z" first.
TEST(SaveConfigTest, ServerMemberOfAnotherTypeBecomesAnObjectAtTheEnd) {
  TestRuntime rt;
  rt.Write(kUserFile, R"({"apache":8080,"z":1})");
  LoadConfig(rt.ctx);
  SaveConfig(rt.ctx, AfterSave::KeepOpen);
  const Json saved = Json::parse(rt.Read(kUserFile));
  EXPECT_EQ(Keys(saved)[0], "z");
  EXPECT_EQ(saved["apache"], Json::parse(R"({"port":80})"));
}

// A save after a failed load would replace the user's settings with defaults, so it must refuse in
// both modes. The first case has sound JSON and fails on the ini alone, yet its file is protected
// as well. The last case shows that an empty settings file is an error, whereas a missing one
// means a first run.
TEST(SaveConfigTest, FailedLoadLeavesTheFileUntouched) {
  struct Case {
    std::string ini, json, named;
  };
  const std::vector<Case> cases = {
      {"[debug]\nmode = x1\n", R"({"language":"en"})", "debug/mode"},
      {"", R"({"language":)", "config.user.json"},
      {"", R"(["not", "an object"])", "config.user.json"},
      {"", "", "config.user.json"},
  };
  for (const Case& c : cases) {
    TestRuntime rt;
    rt.Write(kIniFile, c.ini);
    rt.Write(kUserFile, c.json);
    try {
      LoadConfig(rt.ctx);
      ADD_FAILURE() << "no error for " << c.ini << c.json;
    } catch (const RunnerError& e) {
      // The message must name the file or ini key at fault, and for the ini also quote the bad
      // value, so the user can find it.
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
      if (c.named == "debug/mode") {
        EXPECT_NE(std::string(e.what()).find("x1"), std::string::npos) << e.what();
      }
    }
    EXPECT_FALSE(SaveConfig(rt.ctx, AfterSave::KeepOpen));
    EXPECT_FALSE(SaveConfig(rt.ctx, AfterSave::Release));
    EXPECT_EQ(rt.Read(kUserFile), c.json);
  }
}

// Text that is not JSON serves as a marker: if the second save wrote anything, "kept" would be
// gone.
TEST(SaveConfigTest, NothingAfterRelease) {
  TestRuntime rt;
  LoadConfig(rt.ctx);
  EXPECT_TRUE(SaveConfig(rt.ctx, AfterSave::Release));
  EXPECT_TRUE(rt.ctx.settings.released);
  rt.Write(kUserFile, "kept");
  EXPECT_FALSE(SaveConfig(rt.ctx, AfterSave::KeepOpen));
  EXPECT_EQ(rt.Read(kUserFile), "kept");
}

TEST(SaveConfigTest, FailedWriteStillReleasesAndKeepsTheOldFile) {
  TestRuntime rt;
  rt.Write(kUserFile, R"({"language":"en"})");
  LoadConfig(rt.ctx);
  // A folder in place of the file: the rename over it fails.
  rt.ctx.OsEnvironment.UserConfigFile = rt.Path("runner/blocked");
  // The inner folder makes the target a non-empty directory, which a rename cannot replace.
  std::filesystem::create_directories(rt.Path("runner/blocked/inner"));
  EXPECT_THROW(SaveConfig(rt.ctx, AfterSave::Release), RunnerError);
  // The release has to happen even when the write throws, or a later save could still go through.
  EXPECT_TRUE(rt.ctx.settings.released);
  EXPECT_TRUE(std::filesystem::is_directory(rt.Path("runner/blocked/inner")));
  EXPECT_EQ(rt.Read(kUserFile), R"({"language":"en"})");
}

// Two processes of one runtime: each save keeps what the other saved meanwhile, and a process that
// changed nothing writes back nothing but the time.
TEST(SaveConfigTest, TwoProcessesOnOneFileKeepEachOthersChanges) {
  // Sharing exePath makes the contexts resolve to one settings file, the one in a's folder, as two
  // processes of one installation would.
  TestRuntime a, b;
  b.ctx.exePath = a.ctx.exePath;
  a.Write(kUserFile, Json{{"apache", {{"port", 8080}}}, {"ApacheAuthPassword", Protected("old")}}.dump());
  LoadConfig(a.ctx);
  LoadConfig(b.ctx);
  // It still holds port 8080 and the password "old" when it saves last. Writing its whole record
  // would undo the others' changes, so a save may write just what differs from what that process
  // last loaded or saved.
  TestRuntime idle;  // a panel left open that changes nothing
  idle.ctx.exePath = a.ctx.exePath;
  LoadConfig(idle.ctx);

  a.ctx.UserConfiguration.ApachePort = 8081;
  b.ctx.UserConfiguration.MysqlPort = 3307;
  b.ctx.UserConfiguration.ApacheAuthPassword = "new";
  ASSERT_TRUE(SaveConfig(a.ctx, AfterSave::KeepOpen));
  ASSERT_TRUE(SaveConfig(b.ctx, AfterSave::KeepOpen));
  // By now a still has MySQL port 3306 and the old password in memory, while the file has 3307 and
  // "new" from b. Saving a's language must leave both in place.
  a.ctx.UserConfiguration.Language = "en";  // a second change of a after b saved
  ASSERT_TRUE(SaveConfig(a.ctx, AfterSave::Release));
  ASSERT_TRUE(SaveConfig(idle.ctx, AfterSave::Release));

  TestRuntime check;
  check.ctx.exePath = a.ctx.exePath;
  LoadConfig(check.ctx);
  const UserConfigurationRecord& u = check.ctx.UserConfiguration;
  EXPECT_EQ(u.ApachePort, 8081);
  EXPECT_EQ(u.MysqlPort, 3307);
  EXPECT_EQ(u.ApacheAuthPassword, "new");
  EXPECT_EQ(u.Language, "en");
  // A refresh brings another process's saved values into the settings this one left alone.
  RefreshConfig(b.ctx);
  // b loaded 8080 and did not change it, so the refresh replaces it with the 8081 that a saved.
  EXPECT_EQ(b.ctx.UserConfiguration.ApachePort, 8081);
  EXPECT_EQ(b.ctx.UserConfiguration.Language, "en");
}

// The ports a layout gives a runtime that has not been opened: the file takes them and nothing else.
TEST(WriteSavedPortsTest, OnlyThePortsChange) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file yet
    std::vector<std::pair<ServerRole, int>> ports;
    std::string after;
  };
  // A member written by this system and by others, a password sealed for another user (never read),
  // an empty object beside the port, a port stored as text: all stay as they are, in their places.
  const std::string panelFile =
      R"({"LastRunTime":46371.4375,"language":"en","apache":{"port":80,"opts":{}},"mysql":{"port":"3306"},)"
      R"("ApacheAuthPassword":"c2VhbGVkIGZvciBzb21lYm9keQ==","theme":{}})";
  // Listed ports are written and nothing else is added: with MySQL alone no "apache" member
  // appears, and no LastRunTime is made up. A server member that is not an object is replaced and
  // moved behind "z", as a save does it.
  const std::vector<Case> cases = {
      {"a new runtime",
       std::nullopt,
       {{ServerRole::Apache, 21080}, {ServerRole::Mysql, 21306}},
       R"({"apache":{"port":21080},"mysql":{"port":21306}})"},
      {"one port", std::nullopt, {{ServerRole::Mysql, 21306}}, R"({"mysql":{"port":21306}})"},
      {"a file the panel saved",
       panelFile,
       {{ServerRole::Apache, 21080}, {ServerRole::Mysql, 21306}},
       R"({"LastRunTime":46371.4375,"language":"en","apache":{"port":21080,"opts":{}},"mysql":{"port":21306},)"
       R"("ApacheAuthPassword":"c2VhbGVkIGZvciBzb21lYm9keQ==","theme":{}})"},
      {"a server member that is no object",
       R"({"apache":8080,"z":[]})",
       {{ServerRole::Apache, 21080}},
       R"({"z":[],"apache":{"port":21080}})"},
  };
  for (const Case& c : cases) {
    TestRuntime rt;
    if (c.before) rt.Write(kUserFile, *c.before);
    // Sets the path of the settings file without loading anything; WriteSavedPorts finds the file
    // through it.
    FillOsEnvironment(rt.ctx);
    WriteSavedPorts(rt.ctx, c.ports);
    EXPECT_EQ(rt.Read(kUserFile), c.after) << c.name;
#ifndef _WIN32
    // A new file is its owner's alone, as a save makes it; a replaced one keeps its mode.
    const std::optional<files::RegularFileInfo> file = files::RegularFile(rt.Location() + kUserFile);
    ASSERT_TRUE(file);
    if (!c.before) {
      EXPECT_EQ(file->mode & 0777, 0600u) << c.name;
    }
#endif
  }

  // What the panel then reads.
  TestRuntime rt;
  FillOsEnvironment(rt.ctx);
  WriteSavedPorts(rt.ctx, {{ServerRole::Apache, 21080}, {ServerRole::Mysql, 21306}});
  EXPECT_FALSE(LoadConfig(rt.ctx));  // no save recorded: the first start-up is still to come
  EXPECT_EQ(rt.ctx.UserConfiguration.ApachePort, 21080);
  EXPECT_EQ(rt.ctx.UserConfiguration.MysqlPort, 21306);
}

// Both a broken document and a valid one that is not an object are refused before anything is
// written. The message has to hold the full path, not just the file name.
TEST(WriteSavedPortsTest, AFileThatIsNoSettingsObjectIsNamedAndKept) {
  for (const std::string bad : {R"({"apache":)", R"(["not", "an object"])"}) {
    TestRuntime rt;
    rt.Write(kUserFile, bad);
    FillOsEnvironment(rt.ctx);
    try {
      WriteSavedPorts(rt.ctx, {{ServerRole::Apache, 21080}});
      ADD_FAILURE() << "no error for " << bad;
    } catch (const RunnerError& e) {
      EXPECT_NE(std::string(e.what()).find(rt.ctx.OsEnvironment.UserConfigFile), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(rt.Read(kUserFile), bad);
  }
}

TEST(ToDelphiDateTimeTest, DaysSinceTheEpochWithTimeAsFraction) {
  // std::tm counts years from 1900 and months from 0, so the lambda takes calendar values and
  // shifts them; 1899 becomes -1.
  auto at = [](int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
  };
  EXPECT_DOUBLE_EQ(ToDelphiDateTime(at(1899, 12, 30, 0, 0, 0)), 0.0);
  // Two days to the first of January, then 31 and 28, make 61: 1900 was not a leap year.
  EXPECT_DOUBLE_EQ(ToDelphiDateTime(at(1900, 3, 1, 0, 0, 0)), 61.0);
  EXPECT_DOUBLE_EQ(ToDelphiDateTime(at(2026, 12, 15, 10, 30, 0)), 46371.4375);
  // 18:00 is three quarters of a day. The fractions used here are sums of powers of two, so a
  // double holds them exactly.
  EXPECT_DOUBLE_EQ(ToDelphiDateTime(at(2000, 1, 1, 18, 0, 0)), 36526.75);
}

}  // namespace
}  // namespace runner
