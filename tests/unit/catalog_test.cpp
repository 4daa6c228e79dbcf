/*
 * Checks how translations are read from ini files into the catalog and looked up by "section/key"
 * with a default text for misses. The fixture writes language files into a test runtime, loads
 * them by code and returns either a translation or the error's text. The catalog keeps the current
 * code and its entries between loads, so the order of loads matters: a code that is already
 * current is not read again, and a failed load can leave earlier entries in use. The last test
 * checks the form of the version number.
 */
#include "core/i18n/catalog.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/base/output.h"
#include "core/lifecycle/version.h"
#include "core/util/error.h"
#include "fakes.h"
#include "runner_version.h"

namespace runner {
namespace {

using testing::TestRuntime;

class CatalogTest : public ::testing::Test {
 protected:
  void WriteLanguage(const std::string& code, const std::string& content) {
    rt_.Write("runner/languages/" + code + ".ini", content);
  }
  // Passes the folder that holds "languages". Tests that pass an empty folder instead rely on an
  // earlier call of this one.
  void Load(const std::string& code) { LoadLanguages(rt_.ctx, code, rt_.Location() + "runner/"); }
  // "DEF" appears in no language file here, so getting it back means that the entry was not found
  // or was empty.
  std::string L(const std::string& key) { return Lang(rt_.ctx, key, "DEF"); }
  // Returns the message of a RunnerError, or an empty text when the load succeeds. Other
  // exceptions pass through and fail the test.
  std::string ErrorOf(const std::string& code) {
    try {
      Load(code);
    } catch (const RunnerError& e) {
      return e.what();
    }
    return "";
  }
  TestRuntime rt_;
};

TEST_F(CatalogTest, FileFormat) {
  // Mixes a byte order mark, CRLF and LF line ends, and odd lines. "title = [x]" opens a section
  // because a bracketed name counts anywhere in the line. Of "a.b" and "my key" only the last word
  // becomes the key, which is also why "# starting" is read as "starting".
  WriteLanguage("en",
                "\xEF\xBB\xBF[UI]\r\n"
                "stop=Stop\r\n"
                "stopped = \r\n"
                "; running=x\r\n"
                "# starting=y\r\n"
                "title = [x]\r\n"
                "[menu]\r\n"
                "a.b = c\n"
                "my key = v\n"
                "exit = \"Quit\" %s \\n\n"
                "[ ui ]\n"
                "account = spaced\n"
                "[product]\n"
                "\tquarno =  Quarno  Shop\t\n");
  Load("en");
  EXPECT_EQ(rt_.ctx.catalog.currentCode, "en");
  EXPECT_EQ(Lang(rt_.ctx, "UI/stop", "停止"), "Stop");
  // Section names are compared without regard to letter case.
  EXPECT_EQ(Lang(rt_.ctx, "ui/stop", "停止"), "Stop");
  EXPECT_EQ(Lang(rt_.ctx, "UI/stopped", "已停止"), "已停止");  // empty value
  EXPECT_EQ(L("UI/running"), "DEF");                           // ";" comment
  EXPECT_EQ(L("UI/starting"), "y");                            // "#" is no comment here
  EXPECT_EQ(L("UI/title"), "DEF");                             // a header named x
  EXPECT_EQ(L("menu/b"), "c");
  EXPECT_EQ(L("menu/key"), "v");
  EXPECT_EQ(L("menu/exit"), "\"Quit\" %s \\n");
  EXPECT_EQ(L("ui/account"), "DEF");
  // Blanks inside the brackets belong to the section's name, so "[ ui ]" and "[UI]" are two
  // sections.
  EXPECT_EQ(L(" ui /account"), "spaced");
  // Blanks and tabs around the value go, the two blanks inside it stay.
  EXPECT_EQ(L("product/quarno"), "Quarno  Shop");
  EXPECT_EQ(L("menu/undefined"), "DEF");
}

TEST_F(CatalogTest, EntriesBeforeAnySection) {
  WriteLanguage("xx", "stop = S\n[UI]\nstop = T\n");
  Load("xx");
  // Entries above the first header belong to a section with an empty name, hence the key that
  // begins with a slash.
  EXPECT_EQ(L("/stop"), "S");
  EXPECT_EQ(L("UI/stop"), "T");
}

TEST_F(CatalogTest, SameCodeReadsNothingAndOtherCodeReplaces) {
  WriteLanguage("zh_cn", "[UI]\nstop=停\n");
  WriteLanguage("en", "[UI]\nrunning=Running\n");
  Load("zh_cn");
  // Changes the file behind the catalog's back; the old text in the next check proves that the
  // file was not opened again.
  rt_.Write("runner/languages/zh_cn.ini", "[UI]\nstop=changed\n");
  LoadLanguages(rt_.ctx, "zh_cn", "");
  EXPECT_EQ(L("UI/stop"), "停");
  LoadLanguages(rt_.ctx, "en", "");  // keeps the folder set before
  EXPECT_EQ(L("UI/stop"), "DEF");
  EXPECT_EQ(L("UI/running"), "Running");
  // The comparison of codes counts letter case: another code, another file name. POSIX file names
  // count case too, so that file is absent; Windows' do not, so the changed zh_cn.ini is read.
  if (testing::FileNamesIgnoreCase()) {
    LoadLanguages(rt_.ctx, "ZH_CN", "");
    EXPECT_EQ(L("UI/stop"), "changed");
  } else {
    EXPECT_THROW(LoadLanguages(rt_.ctx, "ZH_CN", ""), RunnerError);
  }
  EXPECT_EQ(rt_.ctx.catalog.currentCode, "ZH_CN");
}

TEST_F(CatalogTest, EmptyFileKeepsEntriesBlankFileEmptiesThem) {
  WriteLanguage("zh_cn", "[UI]\nstop=停\n");
  // No bytes at all, in contrast to the next file, which has lines but no entries. Only the second
  // one clears the catalog, though both become the current code.
  WriteLanguage("empty", "");
  WriteLanguage("blank", "\r\n  \r\n");
  Load("zh_cn");
  Load("empty");
  EXPECT_EQ(rt_.ctx.catalog.currentCode, "empty");
  EXPECT_EQ(L("UI/stop"), "停");
  Load("blank");
  EXPECT_TRUE(rt_.ctx.catalog.entries.empty());
  EXPECT_EQ(L("UI/stop"), "DEF");
}

TEST_F(CatalogTest, MissingFileNamesItAndKeepsEntries) {
  WriteLanguage("zh_cn", "[UI]\nstop=停\n");
  Load("zh_cn");
  const std::string error = ErrorOf("zh_tw");
  EXPECT_NE(error.find(rt_.Location() + "runner/languages/zh_tw.ini"), std::string::npos) << error;
  // The code becomes current before the file is read, so it stays changed after the failure while
  // the entries are still the old ones.
  EXPECT_EQ(rt_.ctx.catalog.currentCode, "zh_tw");
  EXPECT_EQ(L("UI/stop"), "停");
  EXPECT_EQ(ErrorOf("zh_tw"), "");  // the code is current now: nothing is read
}

TEST_F(CatalogTest, RepeatedKeyNamesFileAndLine) {
  WriteLanguage("en", "[UI]\nstop=Stop\nrunning=Running\n\n[ui]\nSTOP=again\nafter=x\n");
  const std::string error = ErrorOf("en");
  EXPECT_NE(error.find("languages/en.ini"), std::string::npos) << error;
  EXPECT_NE(error.find("line 6"), std::string::npos) << error;
  // Reading stops at the repeated key: the first value and the entries before it stay, and "after"
  // is never reached.
  EXPECT_EQ(L("UI/stop"), "Stop");
  EXPECT_EQ(L("UI/running"), "Running");
  EXPECT_EQ(L("ui/after"), "DEF");
}

// A translation whose placeholders do not fit stops what uses it; the message must lead the
// translator to the line.
TEST_F(CatalogTest, AFormatErrorInATranslationNamesTheFileAndTheKey) {
  // Two kinds of misfit: a lone percent sign at the end, and a %d that meets a text argument.
  WriteLanguage("en", "[message]\nversion=%s version: %\nstarting=Starting %d\n");
  Load("en");
  for (const std::string key : {"message/version", "message/starting"}) {
    try {
      LangFormat(rt_.ctx, key, "%s版本：%s", {std::string("PHP"), std::string("8.2")});
      FAIL() << key << ": no error";
    } catch (const RunnerError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(rt_.Location() + "runner/languages/en.ini"), std::string::npos) << message;
      EXPECT_NE(message.find("\"" + key + "\""), std::string::npos) << message;
      EXPECT_NE(message.find("invalid or incompatible"), std::string::npos) << message;
    }
  }
  // This key has no translation, so the default format is used and the broken entries do no harm.
  EXPECT_EQ(LangFormat(rt_.ctx, "message/other", "%s版本：%s", {std::string("PHP"), std::string("8.2")}),
            "PHP版本：8.2");
}

TEST_F(CatalogTest, CodeCannotLeaveTheLanguagesFolder) {
  // Lies one level above the languages folder, exactly where "../secret" would lead.
  rt_.Write("runner/secret.ini", "[UI]\nstop=leaked\n");
  for (const std::string code : {"../secret", "a/b", "..", ""}) {
    // Sets a different current code before each attempt; a code equal to the current one would
    // return early without being examined.
    rt_.ctx.catalog.currentCode = "zh_cn";
    EXPECT_NE(ErrorOf(code).find("\"" + code + "\""), std::string::npos) << code;
    EXPECT_EQ(L("UI/stop"), "DEF");
  }
}

// The title bar and runnerctl show the version the build was configured with, as three numbers.
TEST(VersionTest, IsTheConfiguredVersionAsThreeNumbers) {
  const std::string version = GetVersionText();
  EXPECT_EQ(version, kRunnerVersion);
  // regex_match has to cover the whole text, so a prefix such as "v" or a suffix after the third
  // number fails.
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+)"))) << version;
}

}  // namespace
}  // namespace runner
