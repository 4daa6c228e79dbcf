// The command-line parser and the terminal stream of runnerctl, without a runtime.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/subcommand.h"
#include "cli/terminal.h"

namespace runner::cli {
namespace {

// A stream into a temporary file, read back as written.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/runnerctl_streamXXXXXX";
    // mkstemp fills in the X characters of the array itself, so pattern has to be writable and
    // path_ may copy it after this call, not before.
    fd_ = ::mkstemp(pattern);
    ASSERT_GE(fd_, 0);
    path_ = pattern;
  }
  void TearDown() override {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // Reads through a second descriptor opened by path, so the offset of fd_ stays put and a test
  // can check the contents between two writes.
  std::string Written() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  int fd_ = -1;
  std::string path_;
};

// Traced: the first break is dropped and leaves "a", the bare break adds "\n", "\r\nb" adds "\nb",
// "c" joins it, and Line puts "d" on a line of its own.
TEST_F(StreamTest, PanelBreaksBecomeNewlinesWithoutTheEmptyFirstLine) {
  TerminalStream s(fd_);
  s.Write("\r\na");
  s.Write("\r\n");  // an empty panel line
  s.Write("\r\nb");
  s.Write("c");  // continues the line
  s.Line("d");
  EXPECT_EQ(Written(), "a\n\nbc\nd");
  s.Finish();
  EXPECT_EQ(Written(), "a\n\nbc\nd\n");
  // The first Finish closed the open line, so a second one has to add nothing.
  s.Finish();
  EXPECT_EQ(Written(), "a\n\nbc\nd\n");
}

// A "\r" at the end of a write can't be judged until the next character arrives: here "\n"
// follows, so the pair becomes one newline, while the "\r" before "z" stays as it is. The text
// already ends in a newline, so Finish adds none.
TEST_F(StreamTest, BreakSplitAcrossWritesAndLoneCarriageReturns) {
  TerminalStream s(fd_);
  s.Write("x\r");
  s.Write("\ny\rz\n");
  s.Finish();
  EXPECT_EQ(Written(), "x\ny\rz\n");
}

TEST_F(StreamTest, AnAnswerTypedOnTheTerminalEndsTheLine) {
  TerminalStream s(fd_);
  s.Line("Question? [y/N] ");
  s.AfterTypedLine();  // the terminal echoed the Enter
  // The typed Enter already moved the cursor down, so this leading break must be swallowed. The
  // echo isn't in the file, which is why "next" directly follows the question there.
  s.Write("\r\nnext");
  s.Finish();
  EXPECT_EQ(Written(), "Question? [y/N] next\n");
}

TEST(ParseCommandLine, ReadsCommandsOptionsAndAnswers) {
  // An option's value may be the next argument or follow "=", and the answer flag may come before
  // the command or, as with db-password below, after it.
  Invocation ports =
      ParseCommandLine({"--yes", "ports", "--apache", "8080", "--mysql=3307", "--auto", "off"});
  EXPECT_EQ(ports.command, "ports");
  EXPECT_EQ(ports.answer, Answer::Yes);
  EXPECT_EQ(ports.Option("--apache"), "8080");
  EXPECT_EQ(ports.Option("--mysql"), "3307");
  EXPECT_EQ(ports.Option("--auto"), "off");

  // After "--" even an answer flag is a word: here the account's name.
  Invocation auth = ParseCommandLine({"auth", "set", "--", "--no"});
  EXPECT_EQ(auth.words, (std::vector<std::string>{"set", "--no"}));
  EXPECT_EQ(auth.answer, Answer::Ask);

  Invocation check = ParseCommandLine({"db-password", "--check", "--no"});
  EXPECT_TRUE(check.Has("--check"));
  EXPECT_EQ(check.answer, Answer::No);

  Invocation help = ParseCommandLine({"stop", "--help"});
  EXPECT_TRUE(help.help);
  EXPECT_NE(HelpText(help.command).find("Usage: runnerctl [--yes|--no] stop"), std::string::npos);
  EXPECT_TRUE(ParseCommandLine({"-h"}).help);
}

TEST(ParseCommandLine, RefusesWhatItDoesNotKnow) {
  const std::vector<std::vector<std::string>> mistakes = {
      {},
      {"frobnicate"},
      {"status", "now"},
      {"start", "--apache", "80"},  // a ports option elsewhere
      {"ports", "--auto", "yes"},
      {"auth", "on", "off"},
      {"auth", "set", "a", "b"},
      {"network", "yes"},
      {"network", "on", "off"},
      {"--no", "--yes", "stop"},
  };
  for (const std::vector<std::string>& args : mistakes) {
    // The first case has no arguments at all, so args[0] may be read only after the check for
    // empty.
    EXPECT_THROW(ParseCommandLine(args), UsageError) << (args.empty() ? "" : args[0]);
  }
}

// Leading zeros are read as decimal: "08080" is 8080, not a broken octal number. Signs, blanks and
// trailing letters are refused rather than skipped.
TEST(ParsePort, AcceptsOneTo65535Only) {
  EXPECT_EQ(ParsePort("--apache", "1"), 1);
  EXPECT_EQ(ParsePort("--apache", "65535"), 65535);
  EXPECT_EQ(ParsePort("--apache", "08080"), 8080);
  for (const char* bad : {"0", "65536", "", "8o", "+80", "-80", " 80", "123456"}) {
    try {
      ParsePort("--mysql", bad);
      // Reached only when ParsePort did not throw. The failure isn't fatal, so the remaining
      // values are still tried.
      ADD_FAILURE() << "accepted \"" << bad << "\"";
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("invalid port for --mysql: \"") + bad + "\" (a whole number from 1 to 65535)");
    }
  }
}

// What only looks runs in an ordinary Windows console; everything that changes something asks for
// administrator rights before the runtime is opened.
TEST(NeedsRights, OnlyTheCommandsThatChangeSomethingNeedThem) {
  // The same command can fall on both sides: ports, auth and network without further arguments
  // need no rights, but with a setting they do. db-password needs them even with --check.
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"status"}, false},
      {{"version"}, false},
      {{"logs"}, false},
      {{"ports"}, false},
      {{"auth"}, false},
      {{"network"}, false},
      {{"--help"}, false},
      {{"start", "--help"}, false},
      {{"ports", "--apache", "8080"}, true},
      {{"ports", "--auto", "on"}, true},
      {{"auth", "on"}, true},
      {{"network", "on"}, true},
      {{"auth", "set", "admin"}, true},
      {{"--yes", "start"}, true},
      {{"stop"}, true},
      {{"uninstall"}, true},
      {{"db-password"}, true},
      {{"db-password", "--check"}, true},
      {{"backup"}, true},
      {{"scripts"}, true},
  };
  for (const auto& [args, needed] : cases) {
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    EXPECT_EQ(NeedsRights(ParseCommandLine(args)), needed) << line;
  }
}

}  // namespace
}  // namespace runner::cli
