/*
 * Pins down the string helpers with literal inputs and exact expected outputs. The command-line
 * splitter is first held to a table of known results, and the quoting tests then use it as the
 * judge: whatever the quoter writes must split back into the value it was given. The tests share
 * no state and can run in any order.
 */
#include "core/util/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runner {
namespace {

using Args = std::vector<std::string>;

// Inserted text is not searched again: each "a" of "aaa" becomes "aa", giving six letters, where a
// rescan would never end.
TEST(ReplaceAllTest, ReplacesLeftToRightWithoutRescanning) {
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAll("abab", "ab", "b"), "bb");
  EXPECT_EQ(ReplaceAll("Port 80 port", "port", "X"), "Port 80 X");  // case counts
  // An empty search text matches at every position, so it has to leave the input unchanged.
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

TEST(TextTest, SmallHelpers) {
  EXPECT_EQ(ToForwardSlashes("C:\\rt\\a/b\\"), "C:/rt/a/b/");
  EXPECT_EQ(ToLowerAscii("UI/Stop\xC3\x84"), "ui/stop\xC3\x84");  // bytes above ASCII stay
  EXPECT_TRUE(StartsWith("running", "run"));
  EXPECT_FALSE(StartsWith("ru", "run"));
  // Only the ends are trimmed: the bytes 0x01 and 0x1F go with the blanks, the space between a and
  // b stays.
  EXPECT_EQ(TrimControl(" \t\x01 a b \r\n\x1f"), "a b");
  EXPECT_EQ(TrimControl("\xE4\xB8\xAD "), "\xE4\xB8\xAD");  // UTF-8 lead bytes are not control characters
  EXPECT_EQ(TrimControl(" \t "), "");
}

// The examples of how the C runtime reads a command line.
TEST(SplitWindowsCommandLineTest, FollowsTheCRuntimeRules) {
  struct Case {
    std::string line;
    Args args;
  };
  // Backslashes count as escapes only before a quote. Three give one backslash and a literal
  // quote; four give two backslashes, and the quote opens a quoted part. A doubled quote inside a
  // quoted part is one literal quote.
  const std::vector<Case> cases = {
      {R"("a b c" d e)", {"a b c", "d", "e"}},
      {R"("ab\"c" "\\" d)", {"ab\"c", "\\", "d"}},
      {R"(a\\\b d"e f"g h)", {"a\\\\\\b", "de fg", "h"}},
      {R"(a\\\"b c d)", {"a\\\"b", "c", "d"}},
      {R"(a\\\\"b c" d e)", {"a\\\\b c", "d", "e"}},
      {R"(a"b"" c d)", {"ab\" c d"}},
      {R"(x "" y)", {"x", "", "y"}},
      {"  \t lead  trail \t ", {"lead", "trail"}},
      {"", {}},
      {R"(C:\rt\apache\bin\httpd.exe -k install)", {"C:\\rt\\apache\\bin\\httpd.exe", "-k", "install"}},
      {R"("unterminated quote)", {"unterminated quote"}},
      {R"(trailing\\)", {"trailing\\\\"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitWindowsCommandLine(c.line), c.args) << c.line;
}

TEST(QuoteWindowsArgTest, QuotesAndEscapes) {
  EXPECT_EQ(QuoteWindowsArg("abc"), R"("abc")");
  EXPECT_EQ(QuoteWindowsArg(""), R"("")");
  EXPECT_EQ(QuoteWindowsArg(R"(a"b)"), R"("a\"b")");
  EXPECT_EQ(QuoteWindowsArg(R"(a\"b)"), R"("a\\\"b")");
  // The last backslash is doubled, or it would escape the closing quote.
  EXPECT_EQ(QuoteWindowsArg(R"(dir\)"), R"("dir\\")");
  EXPECT_EQ(QuoteWindowsArg(R"(a\b)"), R"("a\b")");
}

TEST(QuoteWindowsArgTest, RoundTripsHostileValues) {
  const Args values = {"",
                       "plain",
                       "two words",
                       "\"",
                       "\"\"",
                       "\\",
                       "\\\\",
                       "a\\",
                       "a\\\\",
                       "\\\"",
                       "\"\\",
                       "a\"b c\\\"d\\",
                       " lead",
                       "trail ",
                       "\t",
                       "x & y | z",
                       "%PATH%",
                       "p@ss'w\"or\\d\\\\",
                       "\xE5\xAF\x86\xE7\xA0\x81",
                       "\"quoted\"",
                       "a\\\\\\\"b",
                       "end\\\\\\"};
  // The values also share one line, where a badly closed argument would swallow its neighbours.
  std::string line = "prog.exe";
  for (const std::string& v : values) {
    EXPECT_EQ(SplitWindowsCommandLine(QuoteWindowsArg(v)), Args{v}) << v;
    line += " " + QuoteWindowsArg(v);
  }
  Args expected = {"prog.exe"};
  expected.insert(expected.end(), values.begin(), values.end());
  EXPECT_EQ(SplitWindowsCommandLine(line), expected);
}

TEST(PercentEncodeUserinfoTest, KeepsOnlyUnreserved) {
  EXPECT_EQ(PercentEncodeUserinfo("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(PercentEncodeUserinfo("a@b:c/d?#"), "a%40b%3Ac%2Fd%3F%23");
  EXPECT_EQ(PercentEncodeUserinfo(" %\xE5"), "%20%25%E5");
}

TEST(MaskTextsTest, MasksEveryNonEmptyText) {
  EXPECT_EQ(MaskTexts("mysql -psecret -usecret", {"secret"}), "mysql -p****** -u******");
  // The empty text is skipped, and one letter gets the same six stars as "secret", so the mask
  // does not show the length.
  EXPECT_EQ(MaskTexts("a b", {"", "b"}), "a ******");
  EXPECT_EQ(MaskTexts("nothing", {}), "nothing");
}

}  // namespace
}  // namespace runner
