// The atomic writer on POSIX: the system's error texts, a write stopped half-way by the file-size
// limit and file modes (Windows has its own cases in tests/win32).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/base/lines.h"
#include "core/util/error.h"
#include "fakes.h"
#include "native_posix.h"

namespace runner {
namespace {

TEST(AtomicWriteTest, ADirectoryInTheWayIsReportedAndNothingIsLeftBehind) {
  testing::TestRuntime rt;
  rt.Write("dest/inside.txt", "keep");
  try {
    WriteFileAtomic(rt.Path("dest"), "new");
    FAIL() << "no error";
  } catch (const RunnerError& e) {
    EXPECT_NE(std::string(e.what()).find(rt.Path("dest")), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
  }
  EXPECT_EQ(rt.Read("dest/inside.txt"), "keep");
  EXPECT_EQ(testing::FolderEntries(rt.root), (std::vector<std::string>{"dest", "runner"}));
}

// A write that fails half-way (the file-size limit stands in for a full disk) keeps the old content.
TEST(AtomicWriteTest, AWriteFailingHalfWayKeepsTheOldContent) {
  testing::TestRuntime rt;
  rt.Write("my.ini", "old content\r\n");
  std::string message;
  {
    testing::FileSizeLimit limit(4096);
    try {
      WriteFileAtomic(rt.Path("my.ini"), std::string(100000, 'x'));
    } catch (const RunnerError& e) {
      message = e.what();
    }
  }
  EXPECT_NE(message.find(rt.Path("my.ini")), std::string::npos) << message;
  EXPECT_NE(message.find("File too large"), std::string::npos) << message;
  EXPECT_EQ(rt.Read("my.ini"), "old content\r\n");
  EXPECT_EQ(testing::FolderEntries(rt.root), (std::vector<std::string>{"my.ini", "runner"}));
}

TEST(AtomicWriteTest, KeepsThePermissionsOfTheFileItReplaces) {
  testing::TestRuntime rt;
  rt.Write("secret.php", "old");
  ASSERT_EQ(chmod(rt.Path("secret.php").c_str(), 0600), 0);
  WriteFileAtomic(rt.Path("secret.php"), "new");
  struct stat st {};
  ASSERT_EQ(stat(rt.Path("secret.php").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(rt.Read("secret.php"), "new");
}

// A new file that holds a secret is its owner's alone from its first byte to the end; any other new
// file gets the usual mode (0666 less the umask).
TEST(AtomicWriteTest, ANewSecretFileIsTheOwnersAlone) {
  testing::TestRuntime rt;
  const mode_t umaskWas = ::umask(022);
  WriteFileAtomic(rt.Path("record"), "secret", files::Access::OwnerOnly);
  WriteFileAtomic(rt.Path("plain"), "plain");
  ::umask(umaskWas);
  struct stat st {};
  ASSERT_EQ(stat(rt.Path("record").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(rt.Path("plain").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace runner
