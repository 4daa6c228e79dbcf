// The port probe on POSIX sockets: CheckPort and the scan with the system's real prober (the Windows
// prober has its own cases in tests/win32).
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "core/ports/port_probe.h"
#include "native_posix.h"
#include "platform/posix/posix_platform.h"
#include "services_fixture.h"

namespace runner::testing {
namespace {

using ::testing::ElementsAre;

class PortProbeTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ctx.UserConfiguration.AutoChangePort = true;
  }
};

// Whether anything accepts on 127.0.0.1:port, asked without the code under test.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return accepted;
}

class RealPortProbeTest : public PortProbeTest {
 protected:
  void SetUp() override {
    PortProbeTest::SetUp();
    ctx.sv.prober = &prober;
  }
  PosixPortProber prober;
};

TEST_F(RealPortProbeTest, ListeningPortIsTakenAndClosedPortFree) {
  ctx.DebugMode = 1;
  Listener listener;
  ASSERT_TRUE(listener.ok());
  const int port = listener.port();
  EXPECT_FALSE(CheckPort(ctx, port));
  listener.Close();
  EXPECT_TRUE(CheckPort(ctx, port));
  const std::string label = "> CheckPort:" + std::to_string(port);
  EXPECT_THAT(FlowLog(), ElementsAre(label + ": false", label + ": true"));
}

TEST_F(RealPortProbeTest, MysqlScanSkipsTakenPortsFrom3308) {
  Listener first(3308);
  Listener second(3309);
  if (!first.ok() || !second.ok()) GTEST_SKIP() << "ports 3308 and 3309 are not ours to listen on";
  int expected = 3310;
  while (Accepts(expected)) ++expected;

  EXPECT_EQ(ChangePort(ctx, kMysql, PortChange::Forced), expected);
  EXPECT_EQ(ctx.MysqlConfig.Port, expected);
  EXPECT_EQ(rt.Read("mysql/my.ini"), "[mysqld]\r\nport=" + std::to_string(expected) + "\r\n");
}

// A server answers when it accepts; one that must greet answers only once its first bytes have come,
// and not when it closes the connection or says nothing in time. The window is kept painting while
// it waits.
TEST(PosixPortProberAnswersTest, AcceptGreetingCloseAndSilence) {
  PosixPortProber prober;
  int idles = 0;
  const auto idle = [&idles] { ++idles; };

  Listener silent;  // accepts (the kernel does), never speaks
  ASSERT_TRUE(silent.ok());
  EXPECT_TRUE(prober.Answers(silent.port(), AnswerSign::Accepting, 1000, idle));
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(prober.Answers(silent.port(), AnswerSign::Greeting, 60, idle));
  // The bound is kept in whole milliseconds.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(59)) << "it did not wait";
  EXPECT_GE(idles, 1);

  Listener greeting;
  ASSERT_TRUE(greeting.ok());
  std::thread server([&] {
    const int client = ::accept(greeting.fd(), nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const char hello[] = "\x4a\x00\x00\x00\x0a";  // a MySQL packet header and protocol 10
    ::send(client, hello, sizeof hello - 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::close(client);
  });
  EXPECT_TRUE(prober.Answers(greeting.port(), AnswerSign::Greeting, 5000, idle));
  server.join();

  Listener closing;
  ASSERT_TRUE(closing.ok());
  std::thread closer([&] { ::close(::accept(closing.fd(), nullptr, nullptr)); });
  const auto closeBegan = std::chrono::steady_clock::now();
  EXPECT_FALSE(prober.Answers(closing.port(), AnswerSign::Greeting, 5000, idle));
  EXPECT_LT(std::chrono::steady_clock::now() - closeBegan, std::chrono::seconds(4)) << "not seen as closed";
  closer.join();

  const int freed = silent.port();
  silent.Close();
  EXPECT_FALSE(prober.Answers(freed, AnswerSign::Accepting, 1000, idle));
}

// The kernel's tables name this very process as the holder of a port it listens on.
TEST(ProcPortOwnerFinderTest, FindsTheProcessListeningOnAPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);

  std::ifstream commFile("/proc/self/comm");
  std::string comm;
  std::getline(commFile, comm);
  ProcPortOwnerFinder finder;
  const std::optional<PortHolder> holder = finder.FindListener(port);
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->pid, ::getpid());
  EXPECT_EQ(holder->name, comm);

  ::close(fd);
  EXPECT_FALSE(finder.FindListener(port).has_value()) << "nobody listens any more";
}

// The lock of one panel per runtime: a second holder is turned away at once, and the system releases
// it when its holder ends, killed included.
TEST(PosixFileLockerTest, TryLockTurnsAwayASecondHolderUntilTheFirstEndsEvenByAKill) {
  const std::string path = ::testing::TempDir() + "/panel-" + std::to_string(::getpid()) + ".lock";
  PosixFileLocker locker;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<FileLocker::Held> held = locker.TryLock(path);
    const char byte = held ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  EXPECT_EQ(locker.TryLock(path), nullptr) << "held by the child";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::unique_ptr<FileLocker::Held> mine = locker.TryLock(path);
  EXPECT_NE(mine, nullptr) << "released by the system when its holder was killed";
  EXPECT_EQ(locker.TryLock(path), nullptr) << "another open in this process is another holder";
  ::close(ready[0]);
  ::close(ready[1]);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace runner::testing
