/*
 * Pins how TIniFile turns the bytes of an ini file into values looked up as "section/key" with a
 * default. The table test writes each content to the same path, builds a new reader on it and runs
 * that case's lookups. The later tests check what Load returns, and what the reader holds after a
 * file that is missing, empty, unreadable or has a repeated key.
 */
#include "core/base/inifile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"

namespace runner {
namespace {

using testing::TestRuntime;

struct Lookup {
  std::string name;
  std::string expected;  // "<def>" means the default was returned
};

struct IniCase {
  std::string title;
  std::string content;
  std::vector<Lookup> lookups;
};

class IniFileTest : public ::testing::Test {
 protected:
  TIniFile Read(const std::string& content) {
    rt_.Write("runner/config.ini", content);
    return TIniFile(rt_.Path("runner/config.ini"));
  }
  TestRuntime rt_;
};

TEST_F(IniFileTest, TableOfOddInput) {
  // Some rows follow from how a line is taken apart. In "a.b = c" the key is only the word
  // touching the equals sign, so it is b; in "x = y = z" the value starts after the first one.
  // "title = Beta [1]" opens section 1 and stores no title, so the next key lands in 1/k. A
  // byte-order mark before ";" means the line no longer starts with the comment sign, so c is
  // stored under the empty section. "ID = second" repeats id, because case is ignored: the first
  // value stays and nothing after that line is read.
  const std::vector<IniCase> cases = {
      {"plain section and key, any case",
       "[product]\r\nid = quarno\r\n",
       {{"product/id", "quarno"}, {"PRODUCT/ID", "quarno"}}},
      {"empty value is missing", "[product]\nid=\n", {{"product/id", "<def>"}}},
      {"key before any section", "mode = 1\n[debug]\n", {{"/mode", "1"}, {"debug/mode", "<def>"}}},
      {"blanks and tabs around, blanks inside kept",
       " \t[s]\t\n\t  title \t=\t  Beta  one \t \n",
       {{"s/title", "Beta  one"}}},
      {"brackets in a value make a section",
       "[a]\ntitle = Beta [1]\nk = v\n",
       {{"a/title", "<def>"}, {"1/k", "v"}, {"a/k", "<def>"}}},
      {"section name keeps its blanks",
       "[ product ]\nid = x\n",
       {{"product/id", "<def>"}, {" product /id", "x"}}},
      {"greedy section name", "[a][b]\nk=v\n", {{"a][b/k", "v"}}},
      {"key is the word before =",
       "[s]\na.b = c\nmy key = v\nx = y = z\n",
       {{"s/b", "c"}, {"s/key", "v"}, {"s/x", "y = z"}, {"s/a.b", "<def>"}}},
      {"comments, and text after a value",
       "[s]\n; id = a\n# other = b\nid = x ; note\n",
       {{"s/id", "x ; note"}, {"s/other", "<def>"}}},
      {"lines without a word before =",
       "[s]\nnothing here\n= v\n.= w\nk=v\n",
       {{"s/k", "v"}, {"s/", "<def>"}}},
      {"repeated key ends the reading",
       "[s]\nid = first\nother = 1\nID = second\nlater = 2\n",
       {{"s/id", "first"}, {"s/other", "1"}, {"s/later", "<def>"}}},
      {"section with = is unreachable by lookups", "[a=b]\nk = v\n", {{"a=b/k", "v"}, {"a/k", "<def>"}}},
      {"byte-order mark stays in front of the first line",
       "\xEF\xBB\xBF; c = 1\n[s]\nk=v\n",
       {{"/c", "1"}, {"s/k", "v"}}},
      {"CR, LF and CR LF alike", "[s]\ra=1\nb=2\r\nc=3", {{"s/a", "1"}, {"s/b", "2"}, {"s/c", "3"}}},
      {"quotes stay", "[s]\nk = \"q\"\n", {{"s/k", "\"q\""}}},
      {"only blank lines", "\n \n\t\n", {{"/x", "<def>"}}},
  };
  for (const IniCase& c : cases) {
    TIniFile ini = Read(c.content);
    for (const Lookup& l : c.lookups) {
      // The marker is swapped for the default passed to ReadValue, so a missing key shows up as
      // "DEF".
      const std::string expected = l.expected == "<def>" ? "DEF" : l.expected;
      EXPECT_EQ(ini.ReadValue(l.name, "DEF"), expected) << c.title << ": " << l.name;
    }
  }
}

TEST_F(IniFileTest, LoadResult) {
  rt_.Write("a.ini", "[s]\nk=1\nK=2\n");
  rt_.Write("b.ini", "[s]\nk=1\n");
  rt_.Write("empty.ini", "");
  TIniFile ini("");
  EXPECT_TRUE(ini.Values.empty());
  // K repeats k, so Load reports failure, yet the entry read before the repeat stays in the table.
  EXPECT_FALSE(ini.Load(rt_.Path("a.ini")));
  EXPECT_EQ(ini.Values.size(), 1u);
  // The k left over from a.ini does not count as a repeat: only keys within one file are compared.
  EXPECT_TRUE(ini.Load(rt_.Path("b.ini")));
  EXPECT_FALSE(ini.Load(rt_.Path("empty.ini")));
  EXPECT_EQ(ini.ReadValue("s/k", "d"), "1");  // an empty file leaves the table as it was
  EXPECT_FALSE(ini.Load(rt_.Path("missing.ini")));
  // FileName follows the last path asked for, even though that load failed and the values came
  // from another file.
  EXPECT_EQ(ini.FileName, rt_.Path("missing.ini"));
}

TEST_F(IniFileTest, MissingEmptyOrUnreadableFileGivesDefaults) {
  rt_.Write("empty.ini", "");
  // The third path is the runner folder itself, which exists but can't be read as a file.
  for (const std::string& path : {rt_.Path("missing.ini"), rt_.Path("empty.ini"), rt_.Path("runner")}) {
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadValue("product/id", "quarno"), "quarno") << path;
    EXPECT_TRUE(ini.Values.empty());
  }
}

}  // namespace
}  // namespace runner
