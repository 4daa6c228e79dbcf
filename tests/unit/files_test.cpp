// The file calls the core makes beyond its line files: what is at a path, a part of a file, folders.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fakes.h"

namespace runner {
namespace {

TEST(FilesTest, WhatIsAtAPath) {
  testing::TestRuntime rt;
  rt.Write("a/log.txt", "0123456789");
  EXPECT_TRUE(files::Exists(rt.Path("a")));
  EXPECT_TRUE(files::IsFolder(rt.Path("a")));
  EXPECT_TRUE(files::Exists(rt.Path("a/log.txt")));
  EXPECT_FALSE(files::IsFolder(rt.Path("a/log.txt")));
  EXPECT_FALSE(files::Exists(rt.Path("none")));
  EXPECT_FALSE(files::IsFolder(rt.Path("none")));
}

// Offsets at or past the end are not errors: for the ten-byte file, offsets 10 and 20 both succeed
// with no bytes. A length that runs over is cut to what is left, so offset 8 with length 100 gives
// "89".
TEST(FilesTest, ReadPartStopsWhereTheFileEnds) {
  testing::TestRuntime rt;
  rt.Write("a/log.txt", "0123456789");
  const std::string log = rt.Path("a/log.txt");
  const struct {
    std::uint64_t offset, length;
    const char* bytes;
  } cases[] = {{0, 10, "0123456789"}, {3, 4, "3456"}, {8, 100, "89"}, {10, 5, ""}, {20, 5, ""}, {4, 0, ""}};
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_TRUE(files::ReadPart(log, c.offset, c.length, bytes).Ok()) << c.offset;
    EXPECT_EQ(bytes, c.bytes) << c.offset << "+" << c.length;
  }
  std::string none;
  EXPECT_FALSE(files::ReadPart(rt.Path("a"), 0, 1, none).Ok());  // a folder
  // A missing file has to bring an error text as well as a failed status; for the folder above
  // only the failure is checked.
  const files::FileStatus missing = files::ReadPart(rt.Path("none.txt"), 0, 1, none);
  EXPECT_FALSE(missing.Ok());
  EXPECT_FALSE(missing.text.empty());
}

TEST(FilesTest, CreateFoldersMakesEveryMissingOne) {
  testing::TestRuntime rt;
  // One call makes x, x/y and x/y/z, and the closing slash does no harm.
  EXPECT_TRUE(files::CreateFolders(rt.Path("x/y/z/")).Ok());
  EXPECT_TRUE(files::IsFolder(rt.Path("x/y/z")));
  EXPECT_TRUE(files::CreateFolders(rt.Path("x/y")).Ok());  // there already
  rt.Write("x/file", "");
  // A plain file in the middle of the path can't become a folder, so the call fails with a text
  // and creates nothing below it.
  const files::FileStatus blocked = files::CreateFolders(rt.Path("x/file/sub"));
  EXPECT_FALSE(blocked.Ok());
  EXPECT_FALSE(blocked.text.empty());
  EXPECT_FALSE(files::Exists(rt.Path("x/file/sub")));
}

TEST(FilesTest, FolderOfAPath) {
  EXPECT_EQ(files::FolderOf("/rt/runner/config.user.json"), "/rt/runner");
  // The root keeps its slash, since cutting at the last slash would leave an empty string. A bare
  // name gives "." for the same reason: the result can be used as a folder in each case.
  EXPECT_EQ(files::FolderOf("/config.user.json"), "/");
  EXPECT_EQ(files::FolderOf("config.user.json"), ".");
}

}  // namespace
}  // namespace runner
