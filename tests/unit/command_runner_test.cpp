// The command runner with a scripted launcher: lines, log, masking and the run-commands flow.
#include "core/launch/command_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/i18n/catalog.h"
#include "core/util/error.h"
#include "fakes.h"

namespace runner {
namespace {

using Lines = std::vector<std::string>;
// The number in the header is ctx.DebugMode. Tests that compare the whole console text put the
// header in front once, however many commands run. Each log entry brings its own leading CR LF, so
// an empty line shows between the header and the first entry.
constexpr const char* kHeader1 = "=== Debug Console [Mode: 1] ===\r\n";
constexpr const char* kHeader2 = "=== Debug Console [Mode: 2] ===\r\n";

class CommandRunnerTest : public ::testing::Test {
 protected:
  CommandRunnerTest() { ctx.OsEnvironment.Location = rt.Location(); }
  testing::TestRuntime rt;
  // A reference into rt, so it must be declared after rt: members are initialised in declaration
  // order. What a test sets through ctx is what the code under test sees.
  Context& ctx = rt.ctx;
};

TEST_F(CommandRunnerTest, JoinsOutputThenErrorByteForByte) {
  // The three results are used up in turn, one for each call. The second joins "x\r" and
  // "\ny\r\n\r\nz", where the CR ends one stream and the LF starts the other; the pair must count
  // as one break, or an empty line would appear after "x". The third has no bytes and so gives no
  // lines, not one empty line, while its exit code 7 still arrives.
  rt.launcher.Script(
      "tool", {LaunchResult{"a", "b\n", 0}, LaunchResult{"x\r", "\ny\r\n\r\nz", 0}, LaunchResult{"", "", 7}});
  EXPECT_EQ(ExecuteCommands(ctx, "tool", Wait::No, Window::Hidden).lines, Lines{"ab"});
  EXPECT_EQ(ExecuteCommands(ctx, "tool", Wait::No, Window::Hidden).lines, (Lines{"x", "y", "", "z"}));
  CommandResult none = ExecuteCommands(ctx, "tool", Wait::No, Window::Hidden);
  EXPECT_EQ(none.lines, Lines{});
  EXPECT_EQ(none.exitCode, 7);
}

TEST_F(CommandRunnerTest, RunsInTheRuntimeFolderWithTheCallersFlagsAndInput) {
  int pumps = 0;
  struct CountingPump : UiPump {
    // A local class cannot use the test's local variables, so the counter comes in through this
    // pointer, which must be set before the first Pump.
    int* count;
    void Pump() override { ++*count; }
  } pump;
  pump.count = &pumps;
  ctx.sv.pump = &pump;
  ExecuteCommands(ctx, "mysql -uroot", Wait::Yes, Window::Shown, {}, "secret\n");
  ASSERT_EQ(rt.launcher.requests.size(), 1u);
  const LaunchRequest& request = rt.launcher.requests[0];
  EXPECT_EQ(request.commandLine, "mysql -uroot");
  EXPECT_EQ(request.workingDirectory, rt.Location());
  EXPECT_FALSE(request.hidden);
  EXPECT_EQ(request.input, "secret\n");
  // Calling an empty std::function throws, so the callback is checked first. One call must then
  // reach the pump in ctx.sv exactly once, which shows that the runner passes on the window's pump
  // while a program runs.
  ASSERT_TRUE(request.idle);
  request.idle();
  EXPECT_EQ(pumps, 1);
}

TEST_F(CommandRunnerTest, ModeOneLogsTheStartLineAndTheEmptyLineOnly) {
  ctx.DebugMode = 1;
  // The output line and the exit code 3 are there to be missed: mode one logs neither. The empty
  // entry follows this command, which printed something, but not "silent", which printed nothing,
  // so the expected text ends right after the second start line.
  rt.launcher.ScriptOut("sc query vavireri", "STATE : 4 RUNNING\n", 3);
  ExecuteCommands(ctx, "sc query vavireri", Wait::No, Window::Hidden);
  rt.launcher.ScriptOut("silent", "");
  ExecuteCommands(ctx, "silent", Wait::Yes, Window::Hidden);
  EXPECT_EQ(rt.console.text, std::string(kHeader1) +
                                 "\r\n> Excute Commands: sc query vavireri (wait? false)"
                                 "\r\n"
                                 "\r\n> Excute Commands: silent (wait? true)");
}

TEST_F(CommandRunnerTest, ModeTwoLogsExitCodeAndMaskedLinesButReturnsThemUnmasked) {
  ctx.DebugMode = 2;
  // Both streams carry a password, so masking is checked in the command line, in the output and in
  // the error text. The lines in the result must keep the real text, because callers work with
  // them; just the logged copy is masked.
  rt.launcher.Script("htpasswd", {LaunchResult{"user Pa55\r\n", "bad Pa55 and pw2\n", 1}});
  CommandResult r =
      ExecuteCommands(ctx, "htpasswd -b \"Pa55\" pw2", Wait::Yes, Window::Hidden, {"Pa55", "", "pw2"});
  EXPECT_EQ(r.lines, (Lines{"user Pa55", "bad Pa55 and pw2"}));
  EXPECT_EQ(r.exitCode, 1);
  // The mask is six stars whatever the length: "Pa55" has four characters and "pw2" three. The
  // empty entry in the list of secrets must be passed over, since an empty text occurs at every
  // position and would put stars everywhere.
  EXPECT_EQ(rt.console.text, std::string(kHeader2) +
                                 "\r\n> Excute Commands: htpasswd -b \"******\" ****** (wait? true)"
                                 "\r\n"
                                 "\r\n   Exit code: 1"
                                 "\r\n   Output length: 2"
                                 "\r\n - user ******"
                                 "\r\n - bad ****** and ******");
}

TEST_F(CommandRunnerTest, ModeTwoListsEmptyLinesToo) {
  ctx.DebugMode = 2;
  rt.launcher.ScriptOut("tool", "x\r\n\r\ny");
  ExecuteCommands(ctx, "tool", Wait::No, Window::Hidden);
  // The bytes "x\r\n\r\ny" make three lines, and the middle one is logged as " - " with nothing
  // after it, so the entries still add up to the stated length of 3.
  EXPECT_NE(rt.console.text.find("\r\n   Output length: 3\r\n - x\r\n - \r\n - y"), std::string::npos)
      << rt.console.text;
}

// The first call returns only once every call has begun, so the calls cannot have run one after
// the other, and the first one ends last. (The wait is bounded, so a runner that runs them in turn
// fails here instead of hanging.)
class RendezvousLauncher : public Launcher {
 public:
  explicit RendezvousLauncher(std::size_t calls) : calls_(calls) {}
  LaunchResult Run(const LaunchRequest& request) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++begun_;
    changed_.notify_all();
    // Waiting releases the mutex, which lets the other calls enter and raise begun_. The condition
    // is tested before the first sleep too, so nothing hangs if "first" is the last to arrive and
    // finds begun_ at 3 already. The test is for equality, so calls_ must be the number of
    // commands started.
    if (request.commandLine == "first")
      allAtOnce = changed_.wait_for(lock, std::chrono::seconds(20), [this] { return begun_ == calls_; });
    return LaunchResult{request.commandLine + " out\n", "", request.commandLine == "third" ? 3 : 0};
  }
  // Written under the mutex by the call for "first", and read by the test without it, once the
  // runner has returned. It stays false when the wait times out.
  bool allAtOnce = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t calls_;
  std::size_t begun_ = 0;
};

// "first" ends last, yet it must have the first place in the results and the first block in the
// log. A runner that logged each command as it ended would mix up the blocks and fail the
// comparison of the whole text.
TEST_F(CommandRunnerTest, CommandsTogetherRunAtOnceAndAnswerAndLogInTheirOrder) {
  ctx.DebugMode = 2;
  RendezvousLauncher launcher(3);
  ctx.sv.launcher = &launcher;
  const std::vector<CommandResult> results =
      ExecuteCommandsTogether(ctx, {"first", "second", "third"}, Wait::Yes, Window::Hidden);
  EXPECT_TRUE(launcher.allAtOnce);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].lines, Lines{"first out"});
  EXPECT_EQ(results[1].lines, Lines{"second out"});
  EXPECT_EQ(results[2].lines, Lines{"third out"});
  EXPECT_EQ(results[2].exitCode, 3);
  std::string expected = kHeader2;
  for (const char* name : {"first", "second", "third"}) {
    // The std::string makes this a comparison of text; two plain character pointers would be
    // compared by address.
    expected += std::string("\r\n> Excute Commands: ") + name +
                " (wait? true)\r\n\r\n   Exit code: " + (name == std::string("third") ? "3" : "0") +
                "\r\n   Output length: 1\r\n - " + name + " out";
  }
  EXPECT_EQ(rt.console.text, expected);
}

// Two commands cannot start, and the error must name the earlier one in the list. The log agrees
// with it: the entries for "first" are kept, "second" has its start line, and "third" has none.
TEST_F(CommandRunnerTest, CommandsTogetherEndAtTheFirstThatCannotStart) {
  ctx.DebugMode = 1;
  rt.launcher.ScriptOut("first", "1\n");
  rt.launcher.ScriptMissing("second");
  rt.launcher.ScriptMissing("third");
  try {
    ExecuteCommandsTogether(ctx, {"first", "second", "third"}, Wait::Yes, Window::Hidden);
    FAIL() << "no error";
  } catch (const RunnerError& e) {
    EXPECT_NE(std::string(e.what()).find("\"second\""), std::string::npos) << e.what();
  }
  EXPECT_EQ(rt.console.text, std::string(kHeader1) +
                                 "\r\n> Excute Commands: first (wait? true)"
                                 "\r\n"
                                 "\r\n> Excute Commands: second (wait? true)");
}

TEST_F(CommandRunnerTest, AStartErrorCarriesNoPassword) {
  rt.launcher.ScriptMissing("mysql");
  try {
    ExecuteCommands(ctx, "mysql -pTopSecret", Wait::Yes, Window::Hidden, {"TopSecret"});
    FAIL() << "no error";
  } catch (const RunnerError& e) {
    // Both checks are needed: the first alone would also pass for a message that left the command
    // out altogether. The mask applies inside a word, so "-pTopSecret" becomes "-p******".
    EXPECT_EQ(std::string(e.what()).find("TopSecret"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("mysql -p******"), std::string::npos) << e.what();
  }
}

TEST_F(CommandRunnerTest, RunShellCommandWrapsTheTextForTheCommandProcessor) {
  ctx.DebugMode = 1;
  // The scripted key is just the beginning of the command line that is run. The processor is
  // chosen from ctx.style at run time, so both forms can be checked on any system.
  rt.launcher.ScriptOut("/bin/sh -c", "one\ntwo\n");
  EXPECT_EQ(RunShellCommand(ctx, "start services.msc"), (Lines{"one", "two"}));
  ASSERT_EQ(rt.launcher.requests.size(), 1u);
  EXPECT_EQ(rt.launcher.requests[0].commandLine, "/bin/sh -c \"start services.msc\"");
  EXPECT_TRUE(rt.launcher.requests[0].hidden);
  EXPECT_NE(rt.console.text.find("(wait? false)"), std::string::npos);

  ctx.style = PlatformStyle::Windows();
  RunShellCommand(ctx, "start services.msc");
  EXPECT_EQ(rt.launcher.requests[1].commandLine, "cmd.exe /c \"start services.msc\"");
}

// A pause keeps the window painted: every wake of the sleeper lets the window repaint.
TEST_F(CommandRunnerTest, APauseKeepsTheWindowPainted) {
  struct WakingSleeper : Sleeper {
    void Sleep(int ms, const std::function<void()>& idle) override {
      // No real time passes. A pause of 3 * kIdleWakeMs gives three wakes, and each must reach the
      // pump.
      for (int woke = 0; woke < ms / kIdleWakeMs; ++woke) idle();
    }
    std::int64_t SteadyMs() override { return 0; }
  } sleeper;
  struct CountingPump : UiPump {
    void Pump() override { ++pumps; }
    int pumps = 0;
  } pump;
  ctx.sv.sleeper = &sleeper;
  ctx.sv.pump = &pump;
  Pause(ctx, 3 * kIdleWakeMs);
  EXPECT_EQ(pump.pumps, 3);
}

TEST_F(CommandRunnerTest, RunCommandsCancelledWritesNothing) {
  // An empty optional is the user's Cancel. The flow must return before it writes its start line,
  // so the panel stays empty.
  rt.prompter.textAnswers.push_back(std::nullopt);
  RunCommandsFlow(ctx);
  EXPECT_EQ(rt.panel.text, "");
  EXPECT_TRUE(rt.launcher.requests.empty());
  ASSERT_EQ(rt.prompter.inputs.size(), 1u);
  EXPECT_EQ(rt.prompter.inputs[0].caption, "执行命令");
  EXPECT_EQ(rt.prompter.inputs[0].prompt,
            "请输入要执行的命令(不支持IO重定向)，例如：/bin/sh -c \"echo Hello world!\"");
  EXPECT_EQ(rt.prompter.inputs[0].initial, "");
  EXPECT_FALSE(rt.prompter.inputs[0].masked);
}

// The prompt's example is this system's own command processor, in every shipped language.
TEST_F(CommandRunnerTest, RunCommandsPromptGivesTheSystemsOwnExample) {
  ctx.catalog.languagesFolder = std::string(RUNNER_SOURCE_DIR) + "/runtime/runner/languages";
  for (const char* language : {"zh_cn", "zh_tw", "en"}) {
    LoadLanguageFile(ctx, language);
    for (const auto& [style, example, other] :
         {std::tuple{PlatformStyle::Posix(), "/bin/sh -c \"echo Hello world!\"", "cmd.exe"},
          std::tuple{PlatformStyle::Windows(), "cmd.exe /c \"echo Hello world!\"", "/bin/sh"}}) {
      ctx.style = style;
      // Cleared in each round so that inputs[0] is the prompt of this language and style. The
      // cancelled answer below ends the flow before any command is launched.
      rt.prompter.inputs.clear();
      rt.prompter.textAnswers.push_back(std::nullopt);
      RunCommandsFlow(ctx);
      ASSERT_EQ(rt.prompter.inputs.size(), 1u);
      const std::string& prompt = rt.prompter.inputs[0].prompt;
      EXPECT_NE(prompt.find(example), std::string::npos) << language << ": " << prompt;
      EXPECT_EQ(prompt.find(other), std::string::npos) << language << ": " << prompt;
    }
  }
}

TEST_F(CommandRunnerTest, RunCommandsShowsEveryLineBetweenTheStartAndEndLines) {
  ctx.DebugMode = 1;
  rt.prompter.textAnswers.push_back(std::string("ls -l"));
  rt.launcher.Script("ls -l", {LaunchResult{"one\n\nthree\n", "", 0}});
  RunCommandsFlow(ctx);
  // The start line has two breaks before it, hence the two empty entries at the front. The empty
  // line in the program's output is kept, and its final LF adds no further line.
  EXPECT_EQ(rt.panel.Lines(), (Lines{"", "", "> 开始执行命令：", "one", "", "three", "* 命令执行完毕。"}));
  ASSERT_EQ(rt.launcher.requests.size(), 1u);
  EXPECT_FALSE(rt.launcher.requests[0].hidden);
  EXPECT_NE(rt.console.text.find("> Excute Commands: ls -l (wait? true)"), std::string::npos);
}

TEST_F(CommandRunnerTest, RunCommandsUsesTheCatalogTexts) {
  // The catalog supplies just the words; the "> " and "* " in front come from the flow. The
  // command prints nothing, so the end line follows the start line directly.
  ctx.catalog.entries = {{"message/startRunCommands", "Running:"}, {"message/commandComplete", "Done."}};
  rt.prompter.textAnswers.push_back(std::string("true"));
  RunCommandsFlow(ctx);
  EXPECT_EQ(rt.panel.Lines(), (Lines{"", "", "> Running:", "* Done."}));
}

TEST_F(CommandRunnerTest, RunCommandsStopsAfterTheStartLineWhenTheProgramCannotStart) {
  rt.prompter.textAnswers.push_back(std::string("nosuchprogram"));
  rt.launcher.ScriptMissing("nosuchprogram");
  // The start line is written before the launch and therefore stays. The error passes through to
  // the caller, and no end line claims that the command completed.
  EXPECT_THROW(RunCommandsFlow(ctx), RunnerError);
  EXPECT_EQ(rt.panel.Lines(), (Lines{"", "", "> 开始执行命令："}));
}

}  // namespace
}  // namespace runner
