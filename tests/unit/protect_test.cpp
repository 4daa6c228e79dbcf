#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "core/config/settings.h"
#include "core/util/error.h"
#include "core/util/text.h"
#include "fakes.h"
#include "platform/posix/posix_platform.h"
#include "sys/base64.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

class ProtectTest : public ::testing::Test {
 protected:
  ProtectTest() {
    std::random_device rd;
    std::ostringstream name;
    // Only the name is made here, not the folder, so the code under test has to create the folders
    // it needs.
    name << "runner_protect_" << std::hex << rd() << rd();
    root_ = fs::temp_directory_path() / name.str();
  }
  ~ProtectTest() override { fs::remove_all(root_); }
  std::string Dir(const std::string& sub) const { return (root_ / sub).string(); }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type bits, leaving the permissions to compare with values such as
    // 0600.
    return st.st_mode & 07777;
  }
  fs::path root_;
};

TEST_F(ProtectTest, RoundTripWithAFreshNonceEachTime) {
  SodiumProtector protector(Dir("keys"));
  // The third text needs its explicit length of 3: built from a plain C string it would stop at
  // the leading NUL and be empty.
  for (const std::string& plain : {std::string(), std::string("p\xC3\xA4ss \"w\\rd"),
                                   std::string("\0\x01\xFF", 3), std::string(1000, 'x')}) {
    const std::string blob = protector.Protect(plain);
    EXPECT_EQ(protector.Unprotect(blob), plain);
    // An empty text is found at position 0 of every string, so the search below would fail for it.
    if (!plain.empty()) {
      EXPECT_EQ(blob.find(plain), std::string::npos);
    }
    EXPECT_NE(protector.Protect(plain), blob);
  }
  // Another protector on the same folder uses the same key.
  EXPECT_EQ(SodiumProtector(Dir("keys")).Unprotect(protector.Protect("kept")), "kept");
}

TEST_F(ProtectTest, KeyFileIsPrivate) {
  SodiumProtector protector(Dir("a/b/keys"));
  protector.Protect("x");
  EXPECT_EQ(fs::file_size(Dir("a/b/keys/key")), 32u);
  EXPECT_EQ(Mode(Dir("a/b/keys/key")), 0600u);
  EXPECT_EQ(Mode(Dir("a/b/keys")), 0700u);
  EXPECT_EQ(Mode(Dir("a")), 0700u);
  // Nothing but the key is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir("a/b/keys")), fs::directory_iterator()), 1);
}

TEST_F(ProtectTest, ForeignOrDamagedBlobsAreRefused) {
  SodiumProtector mine(Dir("mine"));
  SodiumProtector other(Dir("other"));
  const std::string blob = mine.Protect("secret");
  // The other protector has protected nothing yet and so has no key file; that too gives nullopt,
  // not an exception.
  EXPECT_EQ(other.Unprotect(blob), std::nullopt);
  std::string tampered = blob;
  // One flipped bit is enough for refusal: damage must not come back as altered text.
  tampered.back() ^= 1;
  EXPECT_EQ(mine.Unprotect(tampered), std::nullopt);
  EXPECT_EQ(mine.Unprotect(blob.substr(0, 39)), std::nullopt);
  EXPECT_EQ(mine.Unprotect(""), std::nullopt);
  EXPECT_EQ(mine.Unprotect("PROT:terces"), std::nullopt);
}

TEST_F(ProtectTest, BadKeyFileIsAnErrorNamingIt) {
  fs::create_directories(Dir("bad"));
  std::ofstream(Dir("bad/key")) << "short";
  SodiumProtector protector(Dir("bad"));
  try {
    protector.Protect("x");
    ADD_FAILURE() << "no error";
  } catch (const RunnerError& e) {
    EXPECT_NE(std::string(e.what()).find(Dir("bad/key")), std::string::npos) << e.what();
  }
}

TEST_F(ProtectTest, DefaultFolderFollowsTheUserConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the pointer from getenv. Later old is only compared with
  // null, which tells an unset variable from an empty one.
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_CONFIG_HOME", Dir("xdg").c_str(), 1);
  SodiumProtector protector;
  const std::string blob = protector.Protect("x");
  old != nullptr ? ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_TRUE(fs::exists(Dir("xdg/runner/key")));
  // The variable has its former value again by now, so the protector must hold on to the folder or
  // key it started with.
  EXPECT_EQ(protector.Unprotect(blob), "x");
}

// Settings saved by one user (or before the key file was lost) and read where that key is missing:
// the stored password is an error naming the key file, never a new clear password, and no key is
// made for it; a clear password of an older file still reads and is stored protected.
TEST_F(ProtectTest, AProtectedPasswordThatCannotBeOpenedIsAnErrorNamingTheKeyFile) {
  SodiumProtector owner(Dir("owner"));
  SodiumProtector stranger(Dir("stranger"));
  for (const std::string& stored :
       {Base64Encode(owner.Protect("s3cret")), std::string("cGxhaW4gb2xkIHBhc3M=")}) {
    testing::TestRuntime rt;
    rt.ctx.sv.protector = &stranger;
    const std::string file = "{\"ApacheAuthPassword\":\"" + stored + "\"}";
    rt.Write("runner/config.user.json", file);
    if (stored == "cGxhaW4gb2xkIHBhc3M=") {  // Base64 of "plain old pass", but too short for ours
      LoadConfig(rt.ctx);
      EXPECT_EQ(rt.ctx.UserConfiguration.ApacheAuthPassword, stored);
      ASSERT_TRUE(SaveConfig(rt.ctx, AfterSave::Release));
      rt.ctx.settings = {};
      LoadConfig(rt.ctx);
      EXPECT_EQ(rt.ctx.UserConfiguration.ApacheAuthPassword, stored);
      EXPECT_EQ(rt.Read("runner/config.user.json").find(stored), std::string::npos);
      continue;
    }
    try {
      LoadConfig(rt.ctx);
      ADD_FAILURE() << "no error";
    } catch (const RunnerError& e) {
      EXPECT_NE(std::string(e.what()).find(Dir("stranger/key")), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("cannot be opened"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(Dir("stranger/key")));
    EXPECT_FALSE(SaveConfig(rt.ctx, AfterSave::Release));
    EXPECT_EQ(rt.Read("runner/config.user.json"), file);
  }
}

TEST_F(ProtectTest, TheFileLockExcludesEveryOtherHolder) {
  // The fixture does not create its root, and the locker makes no parent folders, as the last
  // check of this test shows.
  fs::create_directories(root_);
  const std::string path = Dir("runtime.lock");
  PosixFileLocker locker;
  auto held = locker.Lock(path);
  // flock belongs to the open file, so a second open of the same file stands for another process.
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // LOCK_NB makes flock fail at once; without it this call would wait forever for a lock held by
  // its own test.
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  held.reset();
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
  EXPECT_THROW(locker.Lock(Dir("missing/runtime.lock")), RunnerError);
}

TEST(SodiumRandomTest, UniformCoversTheRange) {
  SodiumRandom random;
  std::set<std::uint32_t> seen;
  // In 5000 draws each of the 62 values comes up about 81 times on average, so one that never
  // appears points to a gap in the range. The bound is exclusive, which leaves 0 as the only
  // result of Uniform(1).
  for (int i = 0; i < 5000; ++i) {
    std::uint32_t v = random.Uniform(62);
    ASSERT_LT(v, 62u);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 62u);
  EXPECT_EQ(random.Uniform(1), 0u);
}

}  // namespace
}  // namespace runner
