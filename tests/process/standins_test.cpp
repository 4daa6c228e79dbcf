// The stand-ins of sc, net, ipconfig and explorer, run as real programs through the panel's launcher
// with a private service registry.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "core/base/lines.h"
#include "core/util/text.h"
#include "fakes.h"
#include "platform/posix/posix_platform.h"
#include "registry.h"

namespace runner::standins {
namespace {

// Everything a tool said, standard output then standard error.
std::string Said(const LaunchResult& result) {
  return std::string(result.out.View()) + std::string(result.err.View());
}

namespace fs = std::filesystem;
using runner::testing::FreeLoopbackPort;

class StandinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tools are child processes and inherit what is set below, which is how they find the
    // private registry. A service that never listens counts as started when the start timeout is
    // over, so 300 ms keeps the tests with a plain "sleep" short. The desktop variables go so that
    // explorer behaves the same on every machine.
    char pattern[] = "/tmp/runner_standins_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // Only named here, not created: the registry has to make the folder when it is first needed.
    services_ = folder_ / "services";
    ::setenv("RUNNER_SERVICES_DIR", services_.c_str(), 1);
    ::setenv("RUNNER_SERVICE_START_TIMEOUT_MS", "300", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }

  // Whatever a test left running ends here, and the registry goes.
  void TearDown() override {
    Registry registry(services_.string());
    for (const ServiceEntry& entry : registry.All()) {
      std::optional<RunRecord> run = registry.ReadRun(entry.name);
      // Its supervisor first, or it would start the service again.
      if (run && IsAlive(run->supervisor)) ::kill(run->supervisor.pid, SIGKILL);
      if (run && IsAlive(run->service)) ::kill(-run->service.pid, SIGKILL);
      SignalMarked(registry.Marker(entry.name), SIGKILL);
    }
    ::unsetenv("RUNNER_SERVICES_DIR");
    ::unsetenv("RUNNER_SERVICE_START_TIMEOUT_MS");
    ::unsetenv("RUNNER_SERVICE_STOP_TIMEOUT_MS");
    ::unsetenv("RUNNER_SERVICE_TERM_REPEAT_MS");
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // A command line as the panel runs it: the stand-ins are found in their folder before PATH.
  LaunchResult Run(const std::string& commandLine) {
    // The launcher looks in this folder before PATH, so "sc" or "net" means the program under test
    // even where the machine has a command of that name.
    PosixLauncher launcher({RUNNER_STANDINS_DIR});
    LaunchRequest request;
    request.commandLine = commandLine;
    request.workingDirectory = folder_.string();
    return launcher.Run(request);
  }

  LaunchResult Create(const std::string& name, const std::string& binPath) {
    // The whole command line of the service must arrive as one argument, including its own quotes.
    // The blank after "binPath=" belongs to the syntax of sc, so the value is the argument that
    // follows.
    return Run("sc create " + name + " binPath= " + QuoteWindowsArg(binPath));
  }

  std::string State(const std::string& name) {
    // Matches a line such as "STATE : 4 RUNNING" and captures the word after the number.
    static const std::regex kState("STATE +: \\d +([A-Z_]+)");
    std::smatch match;
    // A named string, because the match keeps pointing into it until the result has been copied.
    const std::string out(Run("sc query " + name).out.View());
    // Without a state line the tool's whole output is returned behind "none: ". That equals no
    // state name, and a failed comparison then shows what the tool said.
    return std::regex_search(out, match, kState) ? match[1].str() : "none: " + out;
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  static std::string ReadFile(const std::string& path) {
    // A file that does not exist reads as empty, which lets WaitForFile treat "not there yet" and
    // "nothing in it yet" alike.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Waits (a bounded while) for a file that a service writes when it has begun.
  static std::string WaitForFile(const std::string& path) {
    // At most 100 waits of 50 ms, about five seconds. It stops at the first content, so a service
    // must write its file in one go or rename it into place. When the time runs out the result is
    // empty, which atoi turns into 0 and the callers' checks for a positive id catch.
    for (int i = 0; i < 100 && ReadFile(path).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadFile(path);
  }

  // The registry folder holds nothing half-written: only entries, run files, logs and locks.
  void ExpectNoTemporaryFiles() {
    // A refused command may never have made the folder, and that counts as nothing left behind.
    if (!fs::exists(services_)) return;
    for (const auto& item : fs::directory_iterator(services_)) {
      EXPECT_FALSE(IsWriterTemporary(item.path().filename().string())) << item.path();
    }
  }

  fs::path folder_;
  fs::path services_;
};

TEST_F(StandinsTest, MissingServiceIsReportedAsTheWindowsToolsDo) {
  LaunchResult query = Run("sc query vavireri");
  EXPECT_NE(query.out.View().find("[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\n\n"
                                  "The specified service does not exist as an installed service."),
            std::string::npos)
      << query.out;
  EXPECT_NE(query.exitCode, 0);
  // sc puts its error on standard output, while net below uses standard error and exit code 2. The
  // panel reads both, so the tests look at each stream separately.
  for (const char* command : {"sc qc vavireri", "sc delete vavireri"}) {
    LaunchResult result = Run(command);
    EXPECT_NE(result.out.View().find("FAILED 1060"), std::string::npos) << command << ": " << result.out;
    EXPECT_NE(result.exitCode, 0) << command;
  }
  for (const char* command : {"net start vavireri", "net stop vavireri"}) {
    LaunchResult result = Run(command);
    EXPECT_NE(result.err.View().find("The service name is invalid."), std::string::npos)
        << command << ": " << result.err;
    EXPECT_EQ(result.exitCode, 2) << command;
  }
}

TEST_F(StandinsTest, RegistryKeepsTheCommandLineAndIsSharedByEveryCaller) {
  // Carries quotes of its own, which must come back from the registry character for character.
  const std::string binPath = "\"/opt/rt/apache/bin/httpd\" -k runservice";
  LaunchResult created = Create("vavireri", binPath);
  EXPECT_EQ(created.exitCode, 0) << created.out << created.err;
  EXPECT_NE(created.out.View().find("[SC] CreateService SUCCESS"), std::string::npos);

  EXPECT_NE(Run("sc qc vavireri").out.View().find("        BINARY_PATH_NAME   : " + binPath + "\n"),
            std::string::npos);
  EXPECT_EQ(State("vavireri"), "STOPPED");
  EXPECT_EQ(State("VAVIRERI"), "STOPPED");  // names are compared without regard to case
  EXPECT_NE(Run("sc query").out.View().find("SERVICE_NAME: vavireri"), std::string::npos);
  // Another program of the machine reads the same registry.
  std::optional<ServiceEntry> entry = Registry(services_.string()).Find("vavireri");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->binPath, binPath);

  // A second creation under a taken name is refused with 1073 and must not overwrite the first
  // command line.
  LaunchResult again = Create("vavireri", "/bin/true");
  EXPECT_NE(again.out.View().find("FAILED 1073"), std::string::npos) << again.out;
  EXPECT_NE(Run("sc qc vavireri").out.View().find(binPath), std::string::npos) << "the first entry stays";

  EXPECT_NE(Run("sc delete vavireri").out.View().find("[SC] DeleteService SUCCESS"), std::string::npos);
  EXPECT_NE(Run("sc query vavireri").out.View().find("FAILED 1060"), std::string::npos);
  ExpectNoTemporaryFiles();
}

TEST_F(StandinsTest, NetStartRunsTheCommandLineSplitByWindowsRulesInItsOwnGroupAndNetStopEndsIt) {
  const std::string args = Path("args");
  const std::string pid = Path("pid");
  // The shell writes its own id and then becomes "sleep" through exec, which keeps that id, so the
  // file names the service's process. The "sh" is $0, and "two words" must reach the script as one
  // argument for the expected "two words|plain|".
  ASSERT_EQ(Create("svc", "/bin/sh -c \"echo $$ > " + pid + "; printf '%s|' \\\"$@\\\" > " + args +
                              "; exec sleep 300\" sh \"two words\" plain")
                .exitCode,
            0);

  LaunchResult started = Run("net start svc");
  EXPECT_EQ(started.exitCode, 0) << started.out << started.err;
  EXPECT_NE(started.out.View().find("The svc service was started successfully."), std::string::npos)
      << started.out;
  EXPECT_EQ(WaitForFile(args), "two words|plain|");
  const pid_t servicePid = std::atoi(WaitForFile(pid).c_str());
  ASSERT_GT(servicePid, 0);
  // A group of its own lets one signal reach the service with its children without touching the
  // test or the tool that started it.
  EXPECT_EQ(::getpgid(servicePid), servicePid) << "the service leads its own process group";
  EXPECT_EQ(State("svc"), "RUNNING");

  LaunchResult twice = Run("net start svc");
  // A second start is refused with code 2 and leaves the running service alone.
  EXPECT_EQ(twice.exitCode, 2);
  EXPECT_NE(twice.err.View().find("The requested service has already been started."), std::string::npos);

  LaunchResult stopped = Run("net stop svc");
  EXPECT_EQ(stopped.exitCode, 0) << stopped.out << stopped.err;
  EXPECT_NE(stopped.out.View().find("The svc service was stopped successfully."), std::string::npos);
  EXPECT_EQ(State("svc"), "STOPPED");
  // The process id is also the group id, so this finds children that outlived the leader too.
  EXPECT_TRUE(LiveGroupMembers(servicePid).empty()) << "the service's processes have ended";

  LaunchResult notStarted = Run("net stop svc");
  EXPECT_EQ(notStarted.exitCode, 2);
  EXPECT_NE(notStarted.err.View().find("The svc service is not started."), std::string::npos);
}

TEST_F(StandinsTest, AServerCountsAsStartedOnceItListens) {
  // It binds only after a pause; a start that returned before would find nobody at the port.
  ::setenv("RUNNER_SERVICE_START_TIMEOUT_MS", "20000", 1);
  // Asked of the system anew for each test, so tests do not fight over a fixed port.
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  // The server waits 700 ms before it binds. The 300 ms from SetUp would run out before that and
  // the start would return with the port still closed, hence the longer timeout above.
  ASSERT_EQ(Create("web", "php -r \"usleep(700000); $s = stream_socket_server('tcp://127.0.0.1:" +
                              std::to_string(port) + "'); sleep(300);\"")
                .exitCode,
            0);
  LaunchResult started = Run("net start web");
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  PosixPortProber prober;
  // Probed without any waiting or retry: a successful start is itself the promise that the port
  // answers.
  EXPECT_EQ(prober.Connect(port), ProbeResult::Accepted);
  EXPECT_EQ(Run("net stop web").exitCode, 0);
  EXPECT_EQ(prober.Connect(port), ProbeResult::Refused);
}

// A process on its way out gives its memory back before it closes its files; with much memory that
// takes a while, and meanwhile its environment (the service's marker) can no longer be read. The stop
// still returns only once the port is closed, so a start right after it finds the port free. The
// server leads fifty other processes of the service, which the stop signals after it, so it is well
// on its way out before the stop looks for what is left.
TEST_F(StandinsTest, AStopReturnsOnlyOnceTheServersPortIsClosed) {
  ::setenv("RUNNER_SERVICE_START_TIMEOUT_MS", "20000", 1);
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  // 512 << 20 bytes are 512 MiB, held in one string so that giving the memory back takes
  // noticeable time. memory_limit=-1 lifts PHP's own limit, which would refuse a string of that
  // size.
  const std::string server =
      "php -d memory_limit=-1 -r '$m = str_repeat(\\\"x\\\", 512 << 20); "
      "$s = stream_socket_server(\\\"tcp://127.0.0.1:" +
      std::to_string(port) + "\\\"); sleep(300);'";
  ASSERT_EQ(
      Create("big", "/bin/sh -c \"for i in $(seq 50); do sleep 300 & done; exec " + server + "\"").exitCode,
      0);
  PosixPortProber prober;
  // Every round after the first starts on the port that the stop before it has just released, so a
  // port still held would also show as a failed start.
  for (int round = 0; round < 3; ++round) {
    LaunchResult started = Run("net start big");
    ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
    // The refusal after the stop means something only if the port was answering before it.
    ASSERT_EQ(prober.Connect(port), ProbeResult::Accepted);
    LaunchResult stopped = Run("net stop big");
    ASSERT_EQ(stopped.exitCode, 0) << stopped.out << stopped.err;
    EXPECT_EQ(prober.Connect(port), ProbeResult::Refused) << "round " << round;
  }
}

TEST_F(StandinsTest, AServiceWhoseProcessDiedIsStopped) {
  const std::string pid = Path("pid");
  ASSERT_EQ(Create("svc", "/bin/sh -c \"echo $$ > " + pid + "; exec sleep 300\"").exitCode, 0);
  ASSERT_EQ(Run("net start svc").exitCode, 0);
  // The id comes from the service itself, so the kill below hits the service's process and not one
  // of the tools.
  const pid_t servicePid = std::atoi(WaitForFile(pid).c_str());
  ASSERT_GT(servicePid, 0);
  ASSERT_EQ(State("svc"), "RUNNING");

  ::kill(servicePid, SIGKILL);
  // The death is not visible at once, so the state is asked again for about two seconds or more.
  for (int i = 0; i < 100 && State("svc") != "STOPPED"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(State("svc"), "STOPPED");
  // Code 2 as for a service that was never started: a dead process leaves nothing to stop.
  EXPECT_EQ(Run("net stop svc").exitCode, 2);
  EXPECT_EQ(Run("net start svc").exitCode, 0) << "a died service starts again";
}

// A record naming another program's process, even with its true start time (the id came back to it):
// that process is neither the service nor ever signalled by a stop or a start.
TEST_F(StandinsTest, ARecycledProcessIdNeverCountsAsTheServiceNorIsKilled) {
  // The pipe's write end closes with the exec: the read's end of file says the program runs.
  int execed[2];
  ASSERT_EQ(::pipe2(execed, O_CLOEXEC), 0);
  const pid_t stranger = ::fork();
  ASSERT_GE(stranger, 0);
  if (stranger == 0) {
    ::setpgid(0, 0);
    ::execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(execed[1]);
  char byte = 0;
  while (::read(execed[0], &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(execed[0]);
  const ProcessId id{stranger, ReadProcStat(stranger)->startTime};
  Registry registry = Registry::Open();  // the folder of RUNNER_SERVICES_DIR
  registry.Write({"svc", "sleep 300", "svc", false, {}});
  for (const ProcessId& recorded : {ProcessId{id.pid, id.startTime + 1}, id}) {
    registry.WriteRun("svc", {recorded, {}, {}, {}});
    EXPECT_EQ(State("svc"), "STOPPED");
    EXPECT_EQ(Run("net stop svc").exitCode, 2);
  }
  EXPECT_EQ(Run("net start svc").exitCode, 0);
  EXPECT_EQ(Run("net stop svc").exitCode, 0);
  EXPECT_TRUE(IsAlive(id)) << "the other program's process still runs";
  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, nullptr, 0);
}

// Alive and not a zombie (an orphan may wait long for its reaper here).
bool Runs(pid_t pid) {
  // No record at all means that the process is gone. A zombie still has one although it executes
  // nothing, which is why the state letter is looked at.
  std::optional<ProcStat> stat = ReadProcStat(pid);
  return stat && stat->state != 'Z' && stat->state != 'X';
}

// The service is its registered process, as on Windows: once that was killed the service is stopped,
// although the workers it started keep running (and a server's keep their port). Whatever asks about
// the service next ends them: a query (what the panel's status, stop and start begin with), or a start
// or a stop run without one, each saying so in its own way.
// Without failure actions a service whose leader was killed is stopped: its supervisor ends what the
// run left (a worker) at once and says so in the log; a status, a stop and a start then find it
// stopped, and a start runs it anew. With its supervisor gone too, the next look ends what was left.
TEST_F(StandinsTest, AServiceWhoseLeaderWasKilledIsStoppedAndWhatItLeftIsEnded) {
  const std::string pid = Path("pid");
  const std::string worker = Path("worker");
  ASSERT_EQ(Create("svc", "/bin/sh -c \"sleep 300 & echo $! > " + worker + "; echo $$ > " + pid + "; wait\"")
                .exitCode,
            0);
  const Registry registry(services_.string());
  for (const bool supervisorKilled : {false, true}) {
    for (const char* next : {"sc query svc", "net stop svc", "net start svc"}) {
      SCOPED_TRACE(std::string(next) + (supervisorKilled ? ", supervisor killed" : ""));
      std::filesystem::remove(pid);
      std::filesystem::remove(worker);
      if (State("svc") == "RUNNING") {
        ASSERT_EQ(Run("net stop svc").exitCode, 0);
      }
      ASSERT_EQ(Run("net start svc").exitCode, 0);
      const pid_t leader = std::atoi(WaitForFile(pid).c_str());
      const pid_t workerPid = std::atoi(WaitForFile(worker).c_str());
      ASSERT_GT(leader, 0);
      ASSERT_GT(workerPid, 0);
      if (supervisorKilled) {
        const std::optional<RunRecord> run = registry.ReadRun("svc");
        ASSERT_TRUE(run && IsAlive(run->supervisor));
        ::kill(run->supervisor.pid, SIGKILL);
        for (int i = 0; i < 100 && IsAlive(run->supervisor); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ::kill(leader, SIGKILL);
      // The kill is only sent: the leader ends once it runs again, and until then it is the service.
      for (int i = 0; i < 250 && Runs(leader); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_FALSE(Runs(leader));
      for (int i = 0; i < 250 && Runs(workerPid) != supervisorKilled; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(Runs(workerPid), supervisorKilled) << "the supervisor ends what the run left at once";

      std::filesystem::remove(pid);
      LaunchResult result = Run(next);
      EXPECT_FALSE(Runs(workerPid)) << "the worker of the killed leader has ended";
      const std::string said = Said(result);
      if (std::string(next) == "sc query svc") {
        EXPECT_EQ(result.exitCode, 0) << said;
        EXPECT_NE(said.find("STOPPED"), std::string::npos) << said;
        EXPECT_EQ(Run("net stop svc").exitCode, 2) << "nothing is left to stop";
      } else if (supervisorKilled) {
        EXPECT_NE(said.find("left from an earlier run"), std::string::npos) << said;
      }
      if (std::string(next) == "net stop svc") {
        EXPECT_EQ(result.exitCode, 2) << "not started, as the Windows tool says";
        EXPECT_EQ(State("svc"), "STOPPED");
      }
      if (std::string(next) == "net start svc") {
        EXPECT_EQ(result.exitCode, 0) << said;
        EXPECT_GT(std::atoi(WaitForFile(pid).c_str()), 0) << "the service runs anew";
        EXPECT_EQ(State("svc"), "RUNNING");
      }
    }
  }
  EXPECT_NE(ReadFile(registry.LogPath("svc"))
                .find("was ended by signal 9 without a stop (failure 1 in a row); "
                      "it is not started again\n"),
            std::string::npos)
      << ReadFile(registry.LogPath("svc"));
}

// No restart comes for a service whose leader was killed, so it reads stopped at once, also while its
// supervisor is still ending what the run left: here a worker that ignores SIGTERM keeps it at that
// until the bound's SIGKILL, and the supervisor is held there (SIGSTOP) while the service is looked at.
// A start meanwhile waits for the supervisor and runs the service anew.
TEST_F(StandinsTest, AServiceReadsStoppedWhileItsSupervisorEndsWhatTheRunLeft) {
  ::setenv("RUNNER_SERVICE_TERM_REPEAT_MS", "100", 1);
  ::setenv("RUNNER_SERVICE_STOP_TIMEOUT_MS", "2000", 1);
  const std::string pid = Path("pid");
  ASSERT_EQ(Create("svc", "/bin/sh -c \"trap '' TERM; sleep 300 & echo $$ > " + pid + "; wait\"").exitCode,
            0);
  const Registry registry(services_.string());
  ASSERT_EQ(Run("net start svc").exitCode, 0);
  const pid_t leader = std::atoi(WaitForFile(pid).c_str());
  ASSERT_GT(leader, 0);
  const std::optional<RunRecord> run = registry.ReadRun("svc");
  ASSERT_TRUE(run && IsAlive(run->supervisor));
  std::filesystem::remove(pid);
  ::kill(leader, SIGKILL);
  const std::string log = registry.LogPath("svc");
  for (int i = 0; i < 250 && ReadFile(log).find("SIGTERM sent again") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(ReadFile(log).find("SIGTERM sent again"), std::string::npos) << ReadFile(log);

  ASSERT_EQ(::kill(run->supervisor.pid, SIGSTOP), 0);
  EXPECT_EQ(State("svc"), "STOPPED");
  EXPECT_FALSE(MarkedProcesses(registry.Marker("svc")).empty()) << "the worker is still there";
  ASSERT_EQ(::kill(run->supervisor.pid, SIGCONT), 0);
  LaunchResult started = Run("net start svc");
  EXPECT_EQ(started.exitCode, 0) << Said(started);
  EXPECT_GT(std::atoi(WaitForFile(pid).c_str()), 0) << "the service runs anew";
  EXPECT_EQ(State("svc"), "RUNNING");
  EXPECT_NE(ReadFile(log).find("its processes are killed (SIGKILL)"), std::string::npos) << ReadFile(log);
}

// "sc failure" sets what the service manager does when the service's process ends without a stop,
// in the Windows tool's words; "sc qfailure" shows it; a refused value changes nothing.
TEST_F(StandinsTest, FailureActionsAreSetShownAndCheckedAsTheWindowsToolDoes) {
  ASSERT_EQ(Create("svc", "sleep 300").exitCode, 0);
  LaunchResult set = Run("sc failure svc reset= 3600 actions= restart/2000/restart/5000/\"\"/0");
  EXPECT_EQ(set.exitCode, 0) << Said(set);
  EXPECT_EQ(std::string(set.out.View()), "[SC] ChangeServiceConfig2 SUCCESS\n");
  const std::string shown(Run("sc qfailure svc").out.View());
  EXPECT_NE(shown.find("RESET_PERIOD (in seconds)    : 3600\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("FAILURE_ACTIONS              : RESTART -- Delay = 2000 milliseconds.\n"
                       "                                       RESTART -- Delay = 5000 milliseconds.\n"
                       "                                       NONE -- Delay = 0 milliseconds.\n"),
            std::string::npos)
      << shown;
  const struct {
    const char* args;
    const char* named;
  } refused[] = {
      {"reset= 60 actions= run/1000", "run"},      {"reset= 60 actions= restart/1000/restart", "pairs"},
      {"reset= 60 actions= restart/soon", "soon"}, {"reset= x actions= restart/1000", "\"x\""},
      {"actions= restart/1000", "reset="},
  };
  for (const auto& r : refused) {
    LaunchResult result = Run(std::string("sc failure svc ") + r.args);
    EXPECT_EQ(result.exitCode, 87) << r.args;
    EXPECT_NE(Said(result).find(r.named), std::string::npos) << r.args << ": " << Said(result);
  }
  EXPECT_NE(std::string(Run("sc qfailure svc").out.View()).find("Delay = 5000"), std::string::npos);
  EXPECT_NE(std::string(Run("sc failure nosuch reset= 1 actions= restart/1").out.View()).find("FAILED 1060"),
            std::string::npos);
}

// Killed (SIGKILL) without a stop, a service with failure actions is started again after each
// action's delay, at most as often in a row as its actions say, with a line in its log each time;
// a quiet period of reset seconds starts the count anew. Between the death and the new run the
// service reads as starting, never as stopped.
TEST_F(StandinsTest, AServiceThatDiesIsStartedAgainAsItsFailureActionsSay) {
  const std::string pid = Path("pid");
  ASSERT_EQ(Create("svc", "/bin/sh -c \"echo $$ > " + pid + "; exec sleep 300\"").exitCode, 0);
  const Registry registry(services_.string());
  const auto killAndWait = [&](pid_t leader) {
    std::filesystem::remove(pid);
    ::kill(leader, SIGKILL);
    return std::atoi(WaitForFile(pid).c_str());
  };
  struct Case {
    const char* what;
    const char* actions;
    int resetSeconds;
    int quietMs;  // before the second kill
    bool secondComesBack;
  };
  const Case cases[] = {
      {"one restart, no quiet period", "restart/1500//0", 3600, 0, false},
      {"one restart, then a quiet period", "restart/1500//0", 1, 1500, true},
      {"the last action repeats", "restart/1500", 3600, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(
        Run("sc failure svc reset= " + std::to_string(c.resetSeconds) + " actions= " + c.actions).exitCode,
        0);
    std::filesystem::remove(pid);
    ASSERT_EQ(Run("net start svc").exitCode, 0);
    const pid_t first = std::atoi(WaitForFile(pid).c_str());
    ASSERT_GT(first, 0);
    std::filesystem::remove(pid);
    ::kill(first, SIGKILL);
    for (int i = 0; i < 100 && Runs(first); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(State("svc"), "START_PENDING") << "during the delay";
    const pid_t second = std::atoi(WaitForFile(pid).c_str());
    ASSERT_GT(second, 0) << "started again";
    ASSERT_NE(second, first);
    for (int i = 0; i < 100 && State("svc") != "RUNNING"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(State("svc"), "RUNNING");

    std::this_thread::sleep_for(std::chrono::milliseconds(c.quietMs));
    const pid_t third = killAndWait(second);
    EXPECT_EQ(third > 0, c.secondComesBack);
    for (int i = 0; i < 100 && State("svc") == "START_PENDING"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!c.secondComesBack) {
      EXPECT_EQ(State("svc"), "STOPPED");
      EXPECT_TRUE(MarkedProcesses(registry.Marker("svc")).empty());
    }
    if (State("svc") == "RUNNING") {
      ASSERT_EQ(Run("net stop svc").exitCode, 0);
    }
  }
  const std::string log = ReadFile(registry.LogPath("svc"));
  EXPECT_NE(
      log.find("was ended by signal 9 without a stop (failure 1 in a row); it is started again in 1500 ms\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find(": started again (process "), std::string::npos) << log;
  EXPECT_NE(
      log.find("(failure 2 in a row); it is not started again: its failure actions start it again no more "
               "often in a row\n"),
      std::string::npos)
      << log;
}

// Whoever sees a service running again finds its restart in the log. The supervisor is held back
// after each rename (how the registry makes a run's state known) by strace, as a busy machine may hold
// it: a line written only after the state would then come late.
TEST_F(StandinsTest, ARestartIsInTheLogByTheTimeTheServiceReadsRunning) {
  const std::string pid = Path("pid");
  ASSERT_EQ(Create("svc", "/bin/sh -c \"echo $$ > " + pid + "; exec sleep 300\"").exitCode, 0);
  ASSERT_EQ(Run("sc failure svc reset= 3600 actions= restart/100").exitCode, 0);
  const std::string started = Path("net-start.out");
  // -D: strace follows the supervisor from its birth, detached from net start, which then ends as usual.
  // A leak check cannot run under a tracer: a sanitized build's stand-ins leave it out here.
  ASSERT_EQ(Run("/bin/sh -c \"ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 strace -D -f -qq -o /dev/null "
                "-e trace=rename -e inject=rename:delay_exit=400000 " +
                std::string(RUNNER_STANDINS_DIR) + "/net start svc >" + started + " 2>&1\"")
                .exitCode,
            0)
      << ReadFile(started);
  const pid_t first = std::atoi(WaitForFile(pid).c_str());
  ASSERT_GT(first, 0);
  std::filesystem::remove(pid);
  ::kill(first, SIGKILL);
  const pid_t second = std::atoi(WaitForFile(pid).c_str());
  ASSERT_GT(second, 0) << "started again";
  for (int i = 0; i < 250 && State("svc") != "RUNNING"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(State("svc"), "RUNNING");
  const std::string log = ReadFile(Registry(services_.string()).LogPath("svc"));
  EXPECT_NE(log.find(": started again (process " + std::to_string(second) + ")\n"), std::string::npos) << log;
  EXPECT_EQ(Run("net stop svc").exitCode, 0);
}

// A stop never brings a restart: however a stop and a death of the service's process meet (a kill
// right before the stop, while its restart waits, or while it starts again), the stop says stopped or
// not started, is never turned down as busy (it waits for a restart under way and ends it), and
// nothing comes back after it.
TEST_F(StandinsTest, AStopNeverBringsARestartHoweverItMeetsADeath) {
  const std::string pid = Path("pid");
  ASSERT_EQ(Create("svc", "/bin/sh -c \"echo $$ > " + pid + "; exec sleep 300\"").exitCode, 0);
  const Registry registry(services_.string());
  ::setenv("RUNNER_SERVICE_START_TIMEOUT_MS", "100", 1);  // it never listens: started after 100 ms
  for (const int delayMs : {0, 20, 200}) {
    ASSERT_EQ(Run("sc failure svc reset= 3600 actions= restart/" + std::to_string(delayMs)).exitCode, 0);
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE("delay " + std::to_string(delayMs) + " round " + std::to_string(round));
      std::filesystem::remove(pid);
      if (State("svc") != "RUNNING") {
        ASSERT_EQ(Run("net start svc").exitCode, 0);
      }
      const pid_t leader = std::atoi(WaitForFile(pid).c_str());
      ASSERT_GT(leader, 0);
      const std::optional<RunRecord> before = registry.ReadRun("svc");
      ASSERT_TRUE(before && IsAlive(before->supervisor));
      ::kill(leader, SIGKILL);
      if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs / 2 + round));
      const LaunchResult stop = Run("net stop svc");
      const std::string said = Said(stop);
      EXPECT_TRUE(said.find("stopped successfully") != std::string::npos ||
                  said.find("is not started") != std::string::npos)
          << said;
      // Long enough for a restart that should not be to show, then the supervisor is given its time
      // to end (a busy machine may keep it a moment).
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs + 300));
      for (int i = 0; i < 250 && IsAlive(before->supervisor); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(State("svc"), "STOPPED") << said;
      EXPECT_TRUE(MarkedProcesses(registry.Marker("svc")).empty());
      EXPECT_FALSE(IsAlive(before->supervisor)) << "its supervisor has ended";
    }
  }
}

// A service manager starts its services in an environment of its own: nothing of the caller's gets
// through (a TMPDIR only the caller may write would keep a server that runs as another account from
// starting).
TEST_F(StandinsTest, AServiceStartsWithAFixedEnvironmentNotTheCallers) {
  const std::string seen = Path("environment");
  // The list is written under another name and renamed when complete, so WaitForFile never returns
  // half of it.
  ASSERT_EQ(Create("svc", "/bin/sh -c \"env > " + seen + ".part; mv " + seen + ".part " + seen +
                              "; exec sleep 300\"")
                .exitCode,
            0);
  // Sets the folder for temporary files and returns the value from before, which is handed back
  // below.
  const std::optional<std::string> tmpdir = runner::testing::SetTemporaryFolder("/root-only");
  const char* lang = std::getenv("LANG");
  // Copied before LANG is changed, since the pointer may not outlive that. An empty optional
  // stands for a variable that was not set, so it is restored as unset and not as empty text.
  const std::optional<std::string> savedLang = lang ? std::optional<std::string>(lang) : std::nullopt;
  ::setenv("TMP", "/root-only", 1);
  ::setenv("RUNNER_CALLER_ONLY", "x", 1);
  ::setenv("LANG", "de_DE.UTF-8", 1);
  // The caller's variables are in force for this one command. They are restored before the first
  // check, because a failed ASSERT leaves the test and would pass them on to the tests after it.
  LaunchResult started = Run("net start svc");
  ::unsetenv("TMP");
  ::unsetenv("RUNNER_CALLER_ONLY");
  runner::testing::SetEnvironmentValue("LANG", savedLang);
  runner::testing::SetTemporaryFolder(tmpdir);
  ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  std::vector<std::string> lines = SplitLines(WaitForFile(seen));
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> names;
  // Keeps the part before "=", so a variable is noticed whatever its value is.
  for (const std::string& line : lines) names.push_back(line.substr(0, line.find('=')));
  // HOME was not changed above: it is the caller's ordinary one and must be missing as well.
  for (const char* absent : {"TMPDIR", "TMP", "RUNNER_CALLER_ONLY", "HOME"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
  }
  // Whole lines are counted, so name and value must both fit and appear once. The full list is not
  // compared, because the shell that runs "env" may add variables of its own.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("PATH=") + kServicePath), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "LANG=C.UTF-8"), 1);
  // The marker is itself an entry of the environment, which is how the service's processes can be
  // told from others later.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), Registry(services_.string()).Marker("svc")), 1);
}

TEST_F(StandinsTest, AServiceThatDiesWhileStartingFailsWithTheTailOfItsLog) {
  // The output of the service goes to its log, from which the failed start quotes the end. The
  // timeout is raised so that the death decides the outcome and not the time running out, which
  // would count as started.
  ASSERT_EQ(Create("svc", "/bin/sh -c \"echo boom-marker; exit 3\"").exitCode, 0);
  ::setenv("RUNNER_SERVICE_START_TIMEOUT_MS", "5000", 1);
  LaunchResult result = Run("net start svc");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.out.View().find("The svc service could not be started."), std::string::npos) << result.out;
  EXPECT_NE(result.err.View().find("exit code 3"), std::string::npos) << result.err;
  EXPECT_NE(result.err.View().find("boom-marker"), std::string::npos) << result.err;
  EXPECT_EQ(State("svc"), "STOPPED");

  // Creating an entry does not check that the program exists. The start finds out and reports
  // system error 2, not an exit code, since nothing ever ran.
  ASSERT_EQ(Create("missing", "/nonexistent/program -x").exitCode, 0);
  LaunchResult missing = Run("net start missing");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.View().find("System error 2 has occurred."), std::string::npos) << missing.err;
  EXPECT_EQ(State("missing"), "STOPPED");
}

TEST_F(StandinsTest, AStartInProgressShowsAsPendingToOtherCallers) {
  ::setenv("RUNNER_SERVICE_START_TIMEOUT_MS", "3000", 1);
  ASSERT_EQ(Create("slow", "sleep 300").exitCode, 0);  // never listens: started when its time is over
  // The start runs in another thread because it blocks for the three seconds. The timeout is set
  // before the thread exists, as the environment belongs to the whole process.
  auto start = std::async(std::launch::async, [this] { return Run("net start slow"); });
  std::string seen;
  // Asks until the pending state shows. The first queries may come before the start has recorded
  // anything and still say STOPPED.
  for (int i = 0; i < 200 && seen != "START_PENDING"; ++i) {
    seen = State("slow");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(seen, "START_PENDING");
  // A stop during the start is refused at once with code 2 and does not wait for its turn.
  LaunchResult busy = Run("net stop slow");
  EXPECT_EQ(busy.exitCode, 2);
  EXPECT_NE(busy.err.View().find("Please try again later."), std::string::npos) << busy.err;
  // get waits for the start to finish, which also shows that the refused stop did not disturb it.
  EXPECT_EQ(start.get().exitCode, 0);
  EXPECT_EQ(State("slow"), "RUNNING");
}

// A SIGTERM is sent again while the service has not ended (a server may drop one that comes while it
// is still starting), and only once the bound is over are its processes killed, which the tool and the
// service's log both say.
TEST_F(StandinsTest, StopRepeatsTheRequestAndKillsOnlyAfterItsBoundSayingSo) {
  ::setenv("RUNNER_SERVICE_TERM_REPEAT_MS", "200", 1);
  // The first SIGTERM only prints a line and restores the default action, so the second one ends
  // the shell. The short sleeps matter because a shell runs a trap only once its foreground
  // command has returned.
  ASSERT_EQ(Create("dropper",
                   "/bin/sh -c \"trap 'trap - TERM; echo first-request-dropped' TERM; "
                   "while :; do sleep 0.05; done\"")
                .exitCode,
            0);
  // An ignored signal stays ignored in the programs a shell starts, so neither the shell nor its
  // sleep reacts to SIGTERM and only SIGKILL ends them.
  ASSERT_EQ(Create("stubborn", "/bin/sh -c \"trap '' TERM; sleep 300 & wait\"").exitCode, 0);
  const std::string dropperLog = (services_ / "dropper.log").string();
  const std::string stubbornLog = (services_ / "stubborn.log").string();

  ::setenv("RUNNER_SERVICE_STOP_TIMEOUT_MS", "20000", 1);
  ASSERT_EQ(Run("net start dropper").exitCode, 0);
  LaunchResult second = Run("net stop dropper");
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  // The bound of 20 seconds is far longer than the repeat time of 200 ms, so the second request
  // must do the work and no kill may be mentioned.
  EXPECT_EQ(second.out.View().find("SIGKILL"), std::string::npos) << second.out;
  EXPECT_EQ(State("dropper"), "STOPPED");
  const std::string dropped = ReadFile(dropperLog);
  EXPECT_NE(dropped.find("first-request-dropped"), std::string::npos) << dropped;
  EXPECT_NE(dropped.find("---- net stop dropper at "), std::string::npos) << dropped;
  // Proves the repetition itself: without it the dropper would have lost its only request and run
  // into the bound.
  EXPECT_NE(dropped.find(" ms after SIGTERM; SIGTERM sent again"), std::string::npos) << dropped;
  EXPECT_EQ(dropped.find("SIGKILL"), std::string::npos) << dropped;

  ::setenv("RUNNER_SERVICE_STOP_TIMEOUT_MS", "700", 1);
  ASSERT_EQ(Run("net start stubborn").exitCode, 0);
  // Read while the service runs, because the leader's id is needed after the stop to look for
  // remains of its group.
  std::optional<RunRecord> run = Registry(services_.string()).ReadRun("stubborn");
  ASSERT_TRUE(run.has_value());
  LaunchResult killed = Run("net stop stubborn");
  // A stop that had to kill is still a success, and only the text tells the difference. With 700
  // ms as the bound and 200 ms between requests, SIGTERM is repeated before the kill.
  EXPECT_EQ(killed.exitCode, 0);
  EXPECT_NE(killed.out.View().find("its processes were killed (SIGKILL)"), std::string::npos) << killed.out;
  EXPECT_TRUE(LiveGroupMembers(run->service.pid).empty()) << "the background sleep went with its group";
  EXPECT_EQ(State("stubborn"), "STOPPED");
  const std::string stubborn = ReadFile(stubbornLog);
  EXPECT_NE(stubborn.find("SIGTERM sent again"), std::string::npos) << stubborn;
  EXPECT_NE(stubborn.find("SIGTERM; its processes are killed (SIGKILL)"), std::string::npos) << stubborn;
}

TEST_F(StandinsTest, DeletingARunningServiceMarksItUntilItStops) {
  ASSERT_EQ(Create("svc", "sleep 300").exitCode, 0);
  ASSERT_EQ(Run("net start svc").exitCode, 0);
  // Deleting succeeds although the service runs, but the entry only gets a mark. The service goes
  // on, a second deletion is refused with 1072, and the stop finally removes the entry, so the
  // query ends in 1060.
  EXPECT_EQ(Run("sc delete svc").exitCode, 0);
  EXPECT_EQ(State("svc"), "RUNNING");
  LaunchResult marked = Run("sc delete svc");
  EXPECT_NE(marked.out.View().find("FAILED 1072"), std::string::npos) << marked.out;
  EXPECT_EQ(Run("net stop svc").exitCode, 0);
  EXPECT_NE(Run("sc query svc").out.View().find("FAILED 1060"), std::string::npos);
}

TEST_F(StandinsTest, BadCommandLinesGetAnErrorAndLeaveNoEntry) {
  struct Case {
    std::string commandLine;
    std::string said;
  };
  // A missing value, a blank value and an unknown option are told apart. Names with a slash or
  // with ".." are refused with 123: a service's name becomes part of file names in the registry
  // folder, as in "dropper.log", and such a name would lead out of it.
  const Case cases[] = {
      {"sc", "No command given."},
      {"sc frobnicate svc", "Unknown command"},
      {"sc create svc", "needs binPath="},
      {"sc create svc binPath=", "has no value"},
      {"sc create svc binPath= \"   \"", "FAILED 87"},
      {"sc create svc binPath= x start= auto", "Unknown option"},
      {"sc create a/b binPath= /bin/true", "FAILED 123"},
      {"sc create ../up binPath= /bin/true", "FAILED 123"},
      {"sc query ../../etc/passwd", "FAILED 123"},
      {"sc qc", "qc takes one service name."},
      {"net", "The syntax of this command is:"},
      {"net pause svc", "The syntax of this command is:"},
      {"net start a b", "The syntax of this command is:"},
  };
  for (const Case& c : cases) {
    LaunchResult result = Run(c.commandLine);
    EXPECT_NE(result.exitCode, 0) << c.commandLine;
    // Both streams are searched together because sc and net do not write their errors to the same
    // one.
    EXPECT_NE(Said(result).find(c.said), std::string::npos)
        << c.commandLine << " said: " << result.out << result.err;
  }
  // Checked once after all cases, so an entry made by any of the refused creations would show
  // here.
  EXPECT_TRUE(Registry(services_.string()).All().empty());
  ExpectNoTemporaryFiles();
}

TEST(RegistryFolderTest, RootKeepsTheMachinesRegistryAndEveryOtherUserHisOwn) {
  // The inputs of the choice, where nullptr stands for a variable that is not set, and the folder
  // that must come out.
  struct Case {
    bool root;
    const char* override;
    const char* stateHome;
    const char* home;
    std::string folder;
  };
  // An override wins for everybody, root included. Root otherwise gets the fixed folder and his
  // state folder is ignored. Other users get their state folder if it is an absolute path; unset,
  // empty or relative it gives way to ".local/state" under the home folder. A trailing slash is
  // dropped, so "/tmp/own/" gives "/tmp/own".
  const Case cases[] = {
      {true, nullptr, "/home/ann/.state", "/root", "/var/lib/runner-services"},
      {false, nullptr, "/home/ann/.state/", "/home/ann", "/home/ann/.state/runner-services"},
      {false, nullptr, nullptr, "/home/ann", "/home/ann/.local/state/runner-services"},
      {false, nullptr, "", "/home/ann", "/home/ann/.local/state/runner-services"},
      {false, nullptr, "relative/state", "/home/ann", "/home/ann/.local/state/runner-services"},
      {false, "/tmp/own/", "/home/ann/.state", "/home/ann", "/tmp/own"},
      {true, "/tmp/own", nullptr, "/root", "/tmp/own"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Registry::FolderFor(c.root, c.override, c.stateHome, c.home), c.folder)
        << "root " << c.root << ", state " << (c.stateHome ? c.stateHome : "(unset)");
  }
  // With neither an override, a state folder nor a home there is nothing to build a path from, and
  // that is an error rather than a guess.
  EXPECT_THROW(Registry::FolderFor(false, nullptr, nullptr, nullptr), ServiceError);
}

// A registry that cannot be made or written is refused by every command with error 5 and the folder
// named, before anything is registered.
TEST_F(StandinsTest, AnUnusableRegistryIsAccessDeniedNamingTheFolder) {
  std::ofstream(Path("plain-file")) << "x";
  // A path below a plain file can be created by nobody, not even root, so this part holds under
  // any account.
  const std::string inside = Path("plain-file") + "/services";
  ::setenv("RUNNER_SERVICES_DIR", inside.c_str(), 1);
  for (const std::string commandLine :
       {"sc query svc", "sc create svc binPath= /bin/true", "net start svc"}) {
    LaunchResult result = Run(commandLine);
    EXPECT_NE(result.exitCode, 0) << commandLine;
    EXPECT_NE(Said(result).find("Access is denied."), std::string::npos) << commandLine;
    // The message must name the place that is in the way, so the user knows which folder to look
    // at.
    EXPECT_NE(result.err.View().find(Path("plain-file")), std::string::npos)
        << commandLine << ": " << result.err;
  }
  if (::geteuid() != 0) {  // root may write any folder
    fs::create_directories(services_);
    // The folder can be listed and entered but not written. Even a query, which only reads, is
    // refused then.
    fs::permissions(services_, fs::perms::owner_read | fs::perms::owner_exec);
    ::setenv("RUNNER_SERVICES_DIR", services_.c_str(), 1);
    LaunchResult result = Run("sc query svc");
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_NE(result.err.View().find("may not be written"), std::string::npos) << result.err;
    // Write permission comes back so that TearDown can delete what is in the folder.
    fs::permissions(services_, fs::perms::owner_all);
  }
}

TEST_F(StandinsTest, IpconfigListsTheMachinesAddressesAsTheWindowsTool) {
  LaunchResult result = Run("ipconfig");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.View().find("Windows IP Configuration"), std::string::npos);
  // Captures the dotted address behind the colon.
  static const std::regex kAddressLine(".*: (\\d+\\.\\d+\\.\\d+\\.\\d+)");
  bool maskFollows = true;
  std::string previous;
  std::istringstream lines{std::string(result.out.View())};
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (line.find("IPv4 Address") != std::string::npos) {
      ASSERT_TRUE(std::regex_search(line, match, kAddressLine)) << line;
      // rfind with position 0 looks only at the start of the text and gives 0 when the address
      // begins with "127.".
      EXPECT_NE(match[1].str().rfind("127.", 0), 0u) << "the loopback adapter is not listed";
    }
    // The line directly before a mask must be the address it belongs to, since whoever reads the
    // list pairs them by their order. A machine without any address passes, as there is nothing to
    // pair.
    if (line.find("Subnet Mask") != std::string::npos && previous.find("IPv4 Address") == std::string::npos) {
      maskFollows = false;
    }
    previous = line;
  }
  EXPECT_TRUE(maskFollows) << "each address comes before its mask:\n" << result.out;
}

TEST_F(StandinsTest, ExplorerWithoutADesktopOpensNothingAndSaysSoByItsExitCode) {
  LaunchResult result = Run("explorer " + folder_.string());
  // SetUp removed both desktop variables, so there is nowhere to open a window. The exit code is
  // the only sign, and both outputs stay empty.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(Said(result), "");
}

}  // namespace
}  // namespace runner::standins
