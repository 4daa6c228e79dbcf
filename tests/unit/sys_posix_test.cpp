// The POSIX tricks the panel's backends and the stand-ins share: the kernel's listener tables, process
// descriptors and file locks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "sys/posix/file_lock.h"
#include "sys/posix/listeners.h"
#include "sys/posix/pidfd.h"

namespace runner::posix {
namespace {

namespace fs = std::filesystem;

// Checks the helpers against a small imitation of the proc tree in a temporary folder, a real
// forked child and real file locks. The socket and process helpers take the tree's root as a
// string, so these tests choose which tables and process ids exist. Each fixture test starts from
// an empty tree that is deleted afterwards; the process descriptor test needs no files and does
// without the fixture.
class TempRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart; clearing the folder first
    // removes what an aborted run with the same id left.
    root_ = fs::temp_directory_path() / ("runner_proc_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "net");
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const fs::path& relative, const std::string& text) {
    // An ofstream does not create folders and would fail silently, leaving a test to read a file
    // that is not there.
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }
  std::string Root() const { return root_.string(); }

  fs::path root_;
};

constexpr const char* kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// Port 8080 (1F90) listens on IPv4 and IPv6, 80 (0050) on IPv4; a connection on 8080 and lines that
// are no socket do not count.
TEST_F(TempRoot, ListeningSocketsAreFoundByPortInBothTables) {
  // State 0A is a listening socket and 01 an established one, so row 1 drops out although its port
  // matches. Row 3 listens but has inode 0.
  Write("net/tcp",
        std::string(kHeader) +
            "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 111 1\n"
            "   1: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000 0 222 1\n"
            "   2: 00000000:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 0 333 1\n"
            "   3: 00000000:0051 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 0 0 1\n"
            "   4: truncated line\n");
  Write("net/tcp6",
        std::string(kHeader) +
            "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A "
            "00000000:00000000 00:00000000 00000000  1000 0 444 1\n");
  EXPECT_EQ(ListeningSocketInodes(Root(), 8080), (std::set<unsigned long>{111, 444}));
  EXPECT_EQ(ListeningSocketInodes(Root(), 80), (std::set<unsigned long>{333}));
  EXPECT_EQ(ListeningSocketInodes(Root()), (std::set<unsigned long>{111, 333, 444}));
  // 81 is 0051 in hex, the row with inode 0, so a matching port alone is not enough.
  EXPECT_TRUE(ListeningSocketInodes(Root(), 81).empty());
  EXPECT_TRUE(ListeningSocketInodes(Root() + "/missing", 8080).empty());
}

TEST_F(TempRoot, AProcessHoldsASocketThroughOneOfItsDescriptors) {
  Write("42/comm", "httpd\n");
  fs::create_directories(root_ / "42/fd");
  fs::create_directories(root_ / "43/fd");
  // The links dangle on purpose, as only their text counts. The pipe shares the number 444 but is
  // no socket, 4440 would pass a prefix comparison, and the last link lacks its closing bracket.
  fs::create_symlink("pipe:[444]", root_ / "42/fd/3");
  fs::create_symlink("socket:[444]", root_ / "42/fd/4");
  fs::create_symlink("socket:[4440]", root_ / "43/fd/3");
  fs::create_symlink("socket:[444", root_ / "43/fd/4");

  const std::vector<pid_t> pids = ProcessIds(Root());
  EXPECT_EQ(std::set<pid_t>(pids.begin(), pids.end()), (std::set<pid_t>{42, 43}));  // not "net"
  EXPECT_TRUE(HoldsSocket(Root(), 42, {111, 444}));
  EXPECT_FALSE(HoldsSocket(Root(), 43, {111, 444}));
  EXPECT_FALSE(HoldsSocket(Root(), 44, {444}));  // gone, or another user's
  EXPECT_EQ(ProcessName(Root(), 42), "httpd");
  EXPECT_EQ(ProcessName(Root(), 43), "");
}

// A child that waits until it is killed.
TEST(PidFdTest, WaitsForTheProcessItWasOpenedFor) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  const int pidfd = OpenPidFd(child);
  ASSERT_GE(pidfd, 0) << errno;
  // A zero timeout asks without waiting, and the child is still in pause().
  EXPECT_EQ(WaitForExit(pidfd, 0), ExitWait::Running);
  EXPECT_EQ(SignalPidFd(pidfd, SIGKILL), 0);
  EXPECT_EQ(WaitForExit(pidfd, 10000), ExitWait::Exited);
  int status = 0;
  // Waiting on the descriptor has not reaped the child, so its status can still be collected here;
  // without this call it would stay a zombie.
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  ::close(pidfd);
}

TEST_F(TempRoot, AFileLockExcludesEveryOtherHolderUntilItEnds) {
  const std::string path = Root() + "/service.lock";
  FileLock first = FileLock::Take(path, FileLock::Waiting::Block, FileLock::WhereDenied::Fail);
  ASSERT_TRUE(first.Held());
  EXPECT_TRUE(fs::exists(path));

  // Both attempts come from one process, so the lock must belong to the opened file and not to the
  // process.
  FileLock second = FileLock::Take(path, FileLock::Waiting::FailAtOnce, FileLock::WhereDenied::Fail);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.failure(), FileLock::Failure::Lock);
  EXPECT_EQ(second.error(), EWOULDBLOCK);

  FileLock moved = std::move(first);  // the lock goes with it
  EXPECT_FALSE(FileLock::Take(path, FileLock::Waiting::FailAtOnce, FileLock::WhereDenied::Fail).Held());
  // Assigning an empty lock over a held one releases it, which the next attempt proves.
  moved = FileLock();
  EXPECT_TRUE(FileLock::Take(path, FileLock::Waiting::FailAtOnce, FileLock::WhereDenied::Fail).Held());

  // Neither blocking nor the read-only fallback helps when the folder is missing: the failure is
  // reported as one of opening, not of locking.
  FileLock missing = FileLock::Take(Root() + "/no/such/folder.lock", FileLock::Waiting::Block,
                                    FileLock::WhereDenied::ReadOnly);
  EXPECT_EQ(missing.failure(), FileLock::Failure::Open);
  EXPECT_EQ(missing.error(), ENOENT);
}

}  // namespace
}  // namespace runner::posix
