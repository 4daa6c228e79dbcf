// The line splitter, the atomic writer and the pattern wrapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/lines.h"
#include "core/util/error.h"
#include "core/util/regex.h"
#include "fakes.h"
#include "platform/files.h"

namespace runner {
namespace {

using Lines = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

// ctest lists a case by its name, not by its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, SplitsLikeTheDesign) { EXPECT_EQ(SplitLines(GetParam().bytes), GetParam().lines); }

// Every split position of the same bytes, held as two buffers, gives what the whole gives: a line or
// a CR LF pair may straddle the buffers. The count made up front agrees with the lines walked.
TEST_P(SplitLinesTest, TwoBuffersGiveWhatTheWholeGives) {
  const std::string& bytes = GetParam().bytes;
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    const LineViews views(bytes.substr(0, cut), bytes.substr(cut));
    EXPECT_EQ(views.ToStrings(), GetParam().lines) << "cut at " << cut;
    EXPECT_EQ(views.size(), GetParam().lines.size()) << "cut at " << cut;
    EXPECT_EQ(views.empty(), GetParam().lines.empty()) << "cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, SplitLinesTest,
    ::testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"NoBreak", "abc", {"abc"}},
                      SplitCase{"FinalLfAddsNoLine", "a\n", {"a"}},
                      SplitCase{"CrLf", "a\r\nb\r\n", {"a", "b"}}, SplitCase{"LoneCr", "a\rb\r", {"a", "b"}},
                      SplitCase{"LoneLf", "a\nb", {"a", "b"}},
                      SplitCase{"CrLfCrLfKeepsEmptyLine", "x\r\n\r\ny", {"x", "", "y"}},
                      SplitCase{"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}},
                      SplitCase{"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
                      SplitCase{"OnlyBreaks", "\r\n\n\r", {"", "", ""}},
                      SplitCase{"HighBytesPass", "\xEF\xBB\xBF\xC4\xE3\n", {"\xEF\xBB\xBF\xC4\xE3"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Long texts, where the count runs eight bytes at a time: lines of every length around a word, and
// more than 255 words of breaks in a row (where the per-byte counts are summed).
TEST(LineViewsTest, CountsAndWalksLongTexts) {
  for (std::size_t length : {1u, 7u, 8u, 9u, 20u, 100u}) {
    std::string bytes;
    Lines expected;
    for (int i = 0; i < 3000; ++i) {
      expected.push_back(std::string(length - 1, static_cast<char>('a' + i % 26)));
      bytes += expected.back() + "\n";
    }
    bytes += "tail";
    expected.push_back("tail");
    const std::size_t cut = bytes.size() / 2 + 3;
    const LineViews views(bytes.substr(0, cut), bytes.substr(cut));
    EXPECT_EQ(views.size(), expected.size()) << "length " << length;
    EXPECT_EQ(views.ToStrings(), expected) << "length " << length;
  }
}

// The views point into the object's own buffers, which it keeps: they hold after the strings it was
// made from are gone.
TEST(LineViewsTest, ViewsPointIntoTheObjectsOwnBuffers) {
  std::string out(5000, 'o');
  std::string err = "e1\ne2\n";
  LineViews views(std::move(out), std::move(err));
  out.assign(5000, 'x');
  err.assign("zz\nzz\n");
  EXPECT_EQ(views, (Lines{std::string(5000, 'o') + "e1", "e2"}));
  EXPECT_EQ(views.front().size(), 5002u);
}

// Memory a producer hands over (the launcher's mapped output) is given back exactly once, whatever
// moves it goes through; a copy is the copier's own, so it outlives the original.
std::vector<std::string> g_released;
void RecordRelease(char* data, std::size_t capacity) {
  g_released.emplace_back(data, capacity);
  delete[] data;
}

TEST(LineViewsTest, HandedOverMemoryIsReleasedOnceAndCopiesAreIndependent) {
  g_released.clear();
  OwnedBytes copy;
  {
    char* memory = new char[8]{'o', 'u', 't', '\n', 'x', 'x', 'x', 'x'};
    OwnedBytes out(memory, 4, 8, &RecordRelease);
    copy = out;
    OwnedBytes moved = std::move(out);
    out = OwnedBytes("reused\n");  // a moved-from object takes new bytes and owns nothing of the old
    LineViews views(std::move(moved), std::move(out));
    LineViews again = std::move(views);
    EXPECT_EQ(again, (Lines{"out", "reused"}));
    EXPECT_TRUE(g_released.empty());
  }
  EXPECT_EQ(g_released, (std::vector<std::string>{"out\nxxxx"}));
  EXPECT_EQ(copy, "out\n");
}

TEST(LinesFileTest, WriteLinesEndsEveryLineWithCrLf) {
  testing::TestRuntime rt;
  const std::string path = rt.Path("out.txt");
  WriteLinesAtomic(path, {"a", "", "b"});
  EXPECT_EQ(rt.Read("out.txt"), "a\r\n\r\nb\r\n");
  WriteLinesAtomic(path, {});
  EXPECT_TRUE(rt.Exists("out.txt"));
  EXPECT_EQ(rt.Read("out.txt"), "");
  EXPECT_EQ(ReadLines(path), Lines{});
}

TEST(LinesFileTest, ReadingAMissingFileNamesIt) {
  testing::TestRuntime rt;
  try {
    ReadFileBytes(rt.Path("missing.txt"));
    FAIL() << "no error";
  } catch (const RunnerError& e) {
    EXPECT_NE(std::string(e.what()).find(rt.Path("missing.txt")), std::string::npos) << e.what();
    // The system's own text ends in its number: 2 is "no such file" on POSIX and Windows alike.
    EXPECT_NE(std::string(e.what()).find("(2)"), std::string::npos) << e.what();
  }
}

TEST(AtomicWriteTest, UnchangedBytesAreNeitherRewrittenNorFlushedAgain) {
  testing::TestRuntime rt;
  const std::string path = rt.Path("httpd.conf");
  EXPECT_TRUE(WriteFileAtomic(path, "Listen 80\r\n"));
  const std::uint64_t first = testing::FileIdentity(path);
  EXPECT_FALSE(WriteFileAtomic(path, "Listen 80\r\n"));
  EXPECT_EQ(testing::FileIdentity(path), first) << "the same bytes must not replace the file";
  EXPECT_TRUE(WriteFileAtomic(path, "Listen 81\r\n"));  // same size, other bytes
  EXPECT_NE(testing::FileIdentity(path), first);
  EXPECT_EQ(rt.Read("httpd.conf"), "Listen 81\r\n");
  EXPECT_FALSE(WriteLinesAtomic(path, {"Listen 81"}));
}

// The new content waits beside the file under a name Apache refuses to serve, readable by its owner
// alone (the file may hold a secret, and a killed process leaves the copy behind), and takes the
// file's place and mode only on Commit; dropped, it leaves nothing behind.
TEST(AtomicWriteTest, APreparedFileWaitsBesideTheOldOneUnderAHiddenName) {
  testing::TestRuntime rt;
  rt.Write("www/my.php", "old");
  namespace fs = std::filesystem;
  constexpr fs::perms kMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  if (testing::HasPosixModes()) fs::permissions(rt.Path("www/my.php"), kMode);
  std::string temporary;
  {
    std::optional<PendingFile> pending = PrepareFile(rt.Path("www/my.php"), "new");
    ASSERT_TRUE(pending.has_value());
    temporary = pending->TemporaryPath();
    const std::string name = std::filesystem::path(temporary).filename().string();
    EXPECT_EQ(name.rfind(".ht", 0), 0u) << name;
    EXPECT_TRUE(IsWriterTemporary(name));
    EXPECT_EQ(std::filesystem::path(temporary).parent_path(), rt.root / "www");
    if (testing::HasPosixModes()) {
      EXPECT_EQ(fs::status(temporary).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(rt.Read("www/my.php"), "old");
  }
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_EQ(rt.Read("www/my.php"), "old");

  std::optional<PendingFile> pending = PrepareFile(rt.Path("www/my.php"), "new");
  ASSERT_TRUE(pending.has_value());
  pending->Commit();
  EXPECT_EQ(rt.Read("www/my.php"), "new");
  if (testing::HasPosixModes()) {
    EXPECT_EQ(fs::status(rt.Path("www/my.php")).permissions(), kMode);
  }
  EXPECT_EQ(testing::FolderEntries(rt.root / "www"), (std::vector<std::string>{"my.php"}));
  EXPECT_FALSE(PrepareFile(rt.Path("www/my.php"), "new").has_value());
}

TEST(AtomicWriteTest, StaleTemporaryFilesOfEndedWritesAreRemovedOthersStay) {
  testing::TestRuntime rt;
  const std::string dead = std::to_string(testing::EndedProcessId());
  const std::vector<std::string> stale = {".htrunner-tmp-" + dead + "-123-0", ".runner-tmp-" + dead + "-9-1"};
  const std::vector<std::string> kept = {
      ".htrunner-tmp-" + std::to_string(files::ProcessId()) + "-5-0",                // this process's own
      ".htrunner-tmp-" + std::to_string(testing::OtherRunningProcessId()) + "-5-0",  // work in progress
      ".htaccess",
      "my.php",
      ".htrunner-tmp-x-1",
      ".runner-tmp-"};
  for (const std::string& name : stale) rt.Write("site/" + name, "password");
  for (const std::string& name : kept) rt.Write("site/" + name, "keep");
  RemoveStaleTemporaries(rt.Path("site"));
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testing::FolderEntries(rt.root / "site"), expected);
  RemoveStaleTemporaries(rt.Path("missing"));  // nothing to do, no error
}

TEST(RegexTest, MatchAtTriesOnlyTheGivenOffset) {
  Regex port("port");
  Regex::Match m;
  EXPECT_FALSE(port.MatchAt("a port", m, 0));
  ASSERT_TRUE(port.MatchAt("a port", m, 2));
  EXPECT_EQ(m.begin, 2u);
}

TEST(RegexTest, DotMatchesEveryByteAndGroupsReportTakingPart) {
  Regex pattern("a(.)c(x)?(d)");
  Regex::Match m;
  ASSERT_TRUE(pattern.Search("zza\ncd", m));
  EXPECT_EQ(m.begin, 2u);
  EXPECT_EQ(m.end, 6u);
  EXPECT_EQ(m.groups, (std::vector<std::string>{"a\ncd", "\n", "", "d"}));
  EXPECT_EQ(m.matched, (std::vector<bool>{true, true, false, true}));
}

TEST(RegexTest, WordAndDigitClassesAreAsciiOnly) {
  Regex word("^\\w+$");
  EXPECT_TRUE(word.Contains("abc_09"));
  EXPECT_FALSE(word.Contains("\xC3\xA4"));  // ä in UTF-8
  EXPECT_FALSE(word.Contains("\xE4"));      // ä in Latin-1
  Regex any("^.$");
  EXPECT_TRUE(any.Contains("\xE4"));  // one byte is one character: no UTF mode
  EXPECT_FALSE(any.Contains("\xC3\xA4"));
  EXPECT_FALSE(Regex("\\d").Contains("\xD9\xA3"));  // Arabic-Indic three
}

TEST(RegexTest, SearchesFromAnOffsetAndIsCaseSensitive) {
  Regex port("port");
  Regex::Match m;
  ASSERT_TRUE(port.Search("port report", m, 1));
  EXPECT_EQ(m.begin, 7u);
  EXPECT_FALSE(port.Search("port", m, 5));
  EXPECT_FALSE(port.Contains("Port"));
}

TEST(RegexTest, ABadPatternNamesItself) {
  try {
    Regex bad("(unclosed");
    FAIL() << "no error";
  } catch (const RunnerError& e) {
    EXPECT_NE(std::string(e.what()).find("(unclosed"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace runner
