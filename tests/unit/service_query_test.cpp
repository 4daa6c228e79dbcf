#include "core/services/service_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services_fixture.h"

namespace runner::testing {
namespace {

using ::testing::ElementsAre;

class ServiceQueryTest : public ServicesTest {};

struct StatusCase {
  const char* what;
  LaunchResult answer;
  const char* status;
};

// The words are matched in upper case on both output streams, and text without any of them gives
// "unknown". An unreadable answer is thus kept apart from "failed", which stands for a service
// that is not registered.
TEST_F(ServiceQueryTest, AnswerWordsGiveTheStatus) {
  const std::vector<StatusCase> cases = {
      {"running", Running(kApache), "running"},
      {"stopped", Stopped(kApache), "stopped"},
      {"missing", Missing(), "failed"},
      {"no output", LaunchResult{}, "unknown"},
      {"access denied", Unreadable(), "unknown"},
      // The first line with any of the words decides.
      {"stopped before running", LaunchResult{"x STOPPED\r\ny RUNNING\r\n", "", 0}, "stopped"},
      {"word on the error stream", LaunchResult{"", "OpenService FAILED 1060:\r\n", 1060}, "failed"},
      {"lower case words", LaunchResult{"state: running\r\n", "", 0}, "unknown"},
  };
  for (const auto& c : cases) {
    // Scripting the same command again replaces its answers, so each case starts with its own.
    rt.launcher.Script("sc query vavireri", {c.answer});
    EXPECT_EQ(GetServiceStatus(ctx, kApache), c.status) << c.what;
    // The status is returned and also stored in the record, so code that reads the record later
    // sees the same word.
    EXPECT_EQ(ctx.ApacheConfig.Status, c.status) << c.what;
  }
  EXPECT_TRUE(rt.sleeper.pauses.empty());
}

TEST_F(ServiceQueryTest, PendingIsAskedAgainAndStoredAndLoggedOnce) {
  ctx.DebugMode = 1;
  // The first query meets a pending start, one pause of 100 ms follows, and the second query finds
  // the service running. Only that final word is stored and logged, not the pending state in
  // between.
  rt.launcher.Script("sc query vavireri", {StartPending(kApache), Running(kApache)});
  EXPECT_EQ(GetServiceStatus(ctx, kApache), "running");
  EXPECT_EQ(CountCommands("sc query vavireri"), 2);
  EXPECT_THAT(rt.sleeper.pauses, ElementsAre(100));
  EXPECT_EQ(ctx.ApacheConfig.Status, "running");
  EXPECT_THAT(FlowLog(), ElementsAre("> GetServiceStatus:vavireri: running"));
}

TEST_F(ServiceQueryTest, PendingForAMinuteGivesUnknown) {
  ctx.DebugMode = 1;
  // One scripted answer is enough for all 601 queries, since the last one keeps being given.
  rt.launcher.Script("sc query vozuzev", {ScQuery(kMysql, ScState::StopPending)});
  EXPECT_EQ(GetServiceStatus(ctx, kMysql), "unknown");
  // 600 pauses of 100 ms are 60 seconds; the query after the last pause is the last one.
  EXPECT_EQ(rt.sleeper.pauses.size(), 600u);
  EXPECT_TRUE(
      std::all_of(rt.sleeper.pauses.begin(), rt.sleeper.pauses.end(), [](int ms) { return ms == 100; }));
  EXPECT_EQ(CountCommands("sc query vozuzev"), 601);
  EXPECT_EQ(ctx.MysqlConfig.Status, "unknown");
  EXPECT_THAT(FlowLog(), ElementsAre("> GetServiceStatus:vozuzev: unknown"));
}

TEST_F(ServiceQueryTest, StatusIsStoredByServiceName) {
  // A marker value: it must survive both calls below, which shows that Apache's record is written
  // for Apache's name only.
  ctx.ApacheConfig.Status = "before";
  rt.launcher.Script("sc query vozuzev", {Running(kMysql)});
  GetServiceStatus(ctx, kMysql);
  EXPECT_EQ(ctx.MysqlConfig.Status, "running");
  EXPECT_EQ(ctx.ApacheConfig.Status, "before");

  // Any name other than Apache's lands in the MySQL record.
  rt.launcher.Script("sc query other", {Stopped("other")});
  GetServiceStatus(ctx, "other");
  EXPECT_EQ(ctx.MysqlConfig.Status, "stopped");
  EXPECT_EQ(ctx.ApacheConfig.Status, "before");
}

// Wraps a path in the layout of a successful "sc qc" answer. The path is inserted as given, so
// callers add the quotes and arguments that a real registration carries.
LaunchResult QcAnswer(const std::string& binaryPath) {
  return {
      "[SC] QueryServiceConfig SUCCESS\r\n\r\nSERVICE_NAME: x\r\n        TYPE               : 10  "
      "WIN32_OWN_PROCESS\r\n        BINARY_PATH_NAME   : " +
          binaryPath + "\r\n        DISPLAY_NAME       : x\r\n",
      "", 0};
}

TEST_F(ServiceQueryTest, RegisteredPathMustBeThisRuntimes) {
  ctx.DebugMode = 1;
  const std::string apacheExe = ctx.ApacheConfig.Exe;
  // The registered command holds more than the path: quotes around it and arguments behind it. The
  // check has to see through both to find the executable.
  rt.launcher.Script("sc qc vavireri", {QcAnswer("\"" + apacheExe + "\" -k runservice")});
  EXPECT_TRUE(checkSevicePath(ctx, kApache));
  EXPECT_THAT(FlowLog(), ElementsAre("> checkSevicePath:vavireri",
                                     "apache result: true, apache: " + apacheExe, " - Result: true"));

  // Here a path in other letter case is another file.
  std::string otherCase = apacheExe;
  // Searching for "apache/bin" rather than "apache" avoids an earlier hit in the name of the test
  // folder. The 6 replaces just the word "apache" and leaves "/bin" as it is.
  otherCase.replace(otherCase.find("apache/bin"), 6, "APACHE");
  rt.launcher.Script("sc qc vavireri", {QcAnswer("\"" + otherCase + "\" -k runservice")});
  EXPECT_FALSE(checkSevicePath(ctx, kApache));

  rt.launcher.Script("sc qc vozuzev", {QcAnswer("/elsewhere/mysql/bin/mysqld --defaults-file=x vozuzev")});
  // FlowLog must hold the MySQL check alone, and the two Apache checks have already written to the
  // console.
  rt.console.text.clear();
  EXPECT_FALSE(checkSevicePath(ctx, kMysql));
  EXPECT_THAT(FlowLog(),
              ElementsAre("> checkSevicePath:vozuzev", "mysql result: false, mysql: " + ctx.MysqlConfig.Exe,
                          " - Result: false"));

  // A name of neither service is never judged.
  rt.launcher.Script("sc qc other", {QcAnswer("/elsewhere/bin/other")});
  EXPECT_TRUE(checkSevicePath(ctx, "other"));
}

// On Windows a path names the same file in any letter case and with either separator; the POSIX
// style above keeps the comparison exact.
TEST_F(ServiceQueryTest, OnWindowsTheRegisteredPathIsComparedAsWindowsComparesPaths) {
  ctx.style = PlatformStyle::Windows();
  // The fixture filled the record with a path of the test machine, so a Windows path is set to
  // compare with.
  ctx.ApacheConfig.Exe = "C:\\rt\\apache\\bin\\httpd.exe";
  // Letter case and slash direction are forgiven, nothing else: "rt2" differs from "rt" by one
  // character and drive D from drive C only by its letter, and both count as another runtime.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"\"C:\\rt\\apache\\bin\\httpd.exe\" -k runservice", true},
      {"\"c:\\RT\\Apache\\BIN\\HTTPD.EXE\" -k runservice", true},
      {"\"C:/rt/apache/bin/httpd.exe\" -k runservice", true},
      {"\"C:\\rt2\\apache\\bin\\httpd.exe\" -k runservice", false},
      {"\"D:\\rt\\apache\\bin\\httpd.exe\" -k runservice", false},
  };
  for (const auto& [registered, right] : cases) {
    rt.launcher.Script("sc qc vavireri", {QcAnswer(registered)});
    EXPECT_EQ(checkSevicePath(ctx, kApache), right) << registered;
  }
}

// Without the registered path the answer proves nothing: the service may be another folder's. Only
// a missing service (installed next) and a refusal (which a reinstall would meet as well) pass.
TEST_F(ServiceQueryTest, AnAnswerWithoutTheRegisteredPathIsNoProof) {
  ctx.DebugMode = 1;
  // In the last case the right path is present, but under the label PATH instead of
  // BINARY_PATH_NAME, so it is not accepted as proof.
  const std::vector<std::pair<const char*, LaunchResult>> unknown = {
      {"no output", LaunchResult{}},
      {"another error",
       LaunchResult{"[SC] QueryServiceConfig FAILED 1717:\r\n\r\nThe interface is unknown.\r\n", "", 1717}},
      {"another layout",
       LaunchResult{"SERVICE_NAME: vavireri\r\nPATH: C:\\rt\\apache\\bin\\httpd.exe\r\n", "", 0}},
  };
  for (const auto& [what, answer] : unknown) {
    rt.launcher.Script("sc qc vavireri", {answer});
    rt.console.text.clear();
    EXPECT_FALSE(checkSevicePath(ctx, kApache)) << what;
    EXPECT_THAT(FlowLog(),
                ElementsAre("> checkSevicePath:vavireri", "  registered path unknown", " - Result: false"))
        << what;
  }
  // A refusal passes the check, but its reason is kept in the context so that it can be shown to
  // the user.
  rt.launcher.Script("sc qc vavireri", {Unreadable()});
  EXPECT_TRUE(checkSevicePath(ctx, kApache));
  EXPECT_EQ(ctx.serviceRefusal, "服务管理拒绝了对服务 vavireri 的访问：Access is denied.");
  // A name of neither service is never judged.
  rt.launcher.Script("sc qc other", {LaunchResult{}});
  EXPECT_TRUE(checkSevicePath(ctx, "other"));
}

TEST_F(ServiceQueryTest, MissingServiceHasARightPath) {
  ctx.DebugMode = 1;
  rt.launcher.Script("sc qc vozuzev", {Missing()});
  EXPECT_TRUE(checkSevicePath(ctx, kMysql));
  // No "mysql result" line appears because without a registration there is no path to compare.
  EXPECT_THAT(FlowLog(), ElementsAre("> checkSevicePath:vozuzev", " - Result: true"));
}

TEST_F(ServiceQueryTest, OnlyTheFirstPathLineCounts) {
  // The second line names the right executable, so a search through all lines would wrongly give
  // true.
  rt.launcher.Script("sc qc vavireri",
                     {LaunchResult{"BINARY_PATH_NAME : /elsewhere/httpd\r\nBINARY_PATH_NAME : " +
                                       ctx.ApacheConfig.Exe + "\r\n",
                                   "", 0}});
  EXPECT_FALSE(checkSevicePath(ctx, kApache));
}

TEST_F(ServiceQueryTest, ViewServicesListsThemInThePanelHere) {
  rt.launcher.ScriptOut("sc query", "SERVICE_NAME: vavireri\nSTATE : 4  RUNNING\n");
  ViewServices(ctx);
  EXPECT_THAT(rt.launcher.CommandLines(), ElementsAre("sc query"));
  // Bare line feeds become CR LF for the panel, the trailing one is dropped, and an empty line
  // sets the list apart.
  EXPECT_EQ(rt.panel.text, "\r\n\r\nSERVICE_NAME: vavireri\r\nSTATE : 4  RUNNING");
}

TEST_F(ServiceQueryTest, ViewServicesOpensTheConsoleOnWindows) {
  ctx.style = PlatformStyle::Windows("D:\\Win\\system32");
  ViewServices(ctx);
  // The system's console by full path: never a services.msc of the folder the panel runs in.
  EXPECT_THAT(rt.launcher.CommandLines(),
              ElementsAre("cmd.exe /c \"start \"\" \"D:\\Win\\system32\\mmc.exe\" "
                          "\"D:\\Win\\system32\\services.msc\"\""));
  EXPECT_TRUE(rt.launcher.requests[0].hidden);
  EXPECT_EQ(rt.panel.text, "");
}

}  // namespace
}  // namespace runner::testing
