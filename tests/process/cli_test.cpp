// runnerctl run as a child in a small runtime of its own: fake servers (shell scripts that register
// themselves with the stand-in sc and then just stay alive), a fake PHP, password tool and database
// client, and the real stand-ins of sc, net, ipconfig and explorer with a private service registry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/util/text.h"
#include "fakes.h"
#include "runner_version.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kConfigIni =
    "[debug]\n"
    "mode=0\n"
    "[product]\n"
    "id=quarno\n"
    "title=Quarno\n"
    "main=index.php\n"
    "backfile=backup.php\n"
    "initbat=initbat.sh\n";

// With CR LF, as every start-up writes it back.
constexpr const char* kMyPhp =
    "<?php\r\n"
    "$config->db->host     = '127.0.0.1';\r\n"
    "$config->db->port     = '3306';\r\n"
    "$config->db->password = '907315';\r\n";

// Both servers: the version switch, the install switch (registering the run command with sc) and the
// run mode, which records its pid for the clean-up, answers at the port of its configuration on
// 127.0.0.1 with a greeting line, as a server does, and lives at most ten minutes.
constexpr const char* kServerScript = R"SH(#!/bin/sh
self="$0"
rt=$(cd "$(dirname "$0")/../.." && pwd)
run() {
  mkdir -p "$rt/run"
  echo $$ > "$rt/run/$1.pid"
  case "$self" in
    */httpd) port=$(sed -n 's/^Listen \([0-9]*\).*/\1/p' "$rt/apache/conf/httpd.conf") ;;
    *) port=$(sed -n 's/^port=\([0-9]*\).*/\1/p' "$rt/mysql/my.ini") ;;
  esac
  # A server still coming up: it listens only once the test removes its hold file.
  while [ -e "$rt/$1.hold" ]; do sleep 0.1; done
  exec perl -MIO::Socket::INET -e '
    alarm 600;
    my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => $ARGV[0], Listen => 5,
                                  ReuseAddr => 1) or die "cannot listen on port $ARGV[0]: $!\n";
    while (my $c = $s->accept) { print $c "fake server\n"; close $c; }' "$port" "$rt"
}
case "$1" in
  -v) echo "Server version: Apache/2.4.0 (fake)"; exit 0 ;;
  --version) echo "mysqld  Ver 10.11.0-fake"; exit 0 ;;
  -k)
    if [ "$2" = install ]; then
      "$rt/runner/bin/sc" create "$4" binPath= "\"$self\" -k runservice -n $4" >/dev/null || exit 1
      echo "The '$4' service is successfully installed."
      exit 0
    fi
    run "$4" ;;
  --install)
    "$rt/runner/bin/sc" create "$2" binPath= "\"$self\" $3 $2" >/dev/null || exit 1
    echo "Service successfully installed."
    exit 0 ;;
  --defaults-file=*) run "$2" ;;
esac
echo "unexpected arguments: $*" >&2
exit 1
)SH";

// The runtime's PHP runs the product's scripts, which are shell scripts here.
constexpr const char* kPhpScript = R"SH(#!/bin/sh
if [ "$1" = --version ]; then echo "PHP 8.2.0 (cli) (fake)"; exit 0; fi
if [ "$1" = -m ]; then printf '[PHP Modules]\nCore\nmbstring\nZend OPcache\n\n[Zend Modules]\nZend OPcache\n\n'; exit 0; fi
exec /bin/sh "$1"
)SH";

// Adds "account:digest" for the password read from standard input, as htpasswd -i does. A file
// "apache/kill.htpasswd" makes it end the runnerctl that started it (SIGKILL) first, once.
constexpr const char* kHtpasswdScript = R"SH(#!/bin/sh
rt=$(cd "$(dirname "$0")/../.." && pwd)
if [ -f "$rt/apache/kill.htpasswd" ]; then rm -f "$rt/apache/kill.htpasswd"; kill -KILL $PPID; fi
verify=no
if [ "$1" = -v ]; then verify=yes; shift; fi
[ "$1" = -i ] || exit 2
read -r password
entry="$3:$(printf '%s' "$password" | sha256sum | cut -c1-20)"
if [ $verify = yes ]; then grep -qxF "$entry" "$2"; exit $?; fi
printf '%s\n' "$entry" >> "$2"
)SH";

// The database client: records that it ran and the statements it got; a file "client.fail" makes it
// answer like a refused login. With a file "mysql/server.pw" it also plays the server's root password
// (simple passwords only): a login with another one is refused, ALTER USER sets it. A file
// "mysql/kill.client" naming a statement's first word makes it end the runnerctl that started it
// (SIGKILL) once, right after the server ran such a statement, and note the modes of the copies
// waiting beside my.php at that moment in "mysql/copies.log".
constexpr const char* kClientScript = R"SH(#!/bin/sh
rt=$(cd "$(dirname "$0")/../.." && pwd)
input=$(cat)
printf '%s\n' "$input" >> "$rt/mysql/client.log"
echo "run $*" >> "$rt/mysql/client.log"
if [ -f "$rt/mysql/client.fail" ]; then echo "ERROR 1045 (28000): Access denied for user 'root'"; exit 1; fi
if [ -f "$rt/mysql/server.pw" ]; then
  options=${1#--defaults-extra-file=}
  given=$(sed -n 's/^password="\(.*\)"$/\1/p' "$options")
  if [ "$given" != "$(cat "$rt/mysql/server.pw")" ]; then
    echo "ERROR 1045 (28000): Access denied for user 'root'@'localhost' (using password: YES)"
    exit 1
  fi
  case "$input" in SELECT*) echo "'root'@'localhost'"; echo "'quarno'@'%'" ;; esac
  new=$(printf '%s\n' "$input" | sed -n "s/^ALTER USER .* IDENTIFIED BY '\(.*\)';$/\1/p" | tail -n 1)
  [ -n "$new" ] && printf '%s' "$new" > "$rt/mysql/server.pw"
fi
if [ -f "$rt/mysql/kill.client" ] && [ "${input%% *}" = "$(cat "$rt/mysql/kill.client")" ]; then
  rm -f "$rt/mysql/kill.client"
  for copy in "$rt"/quarno/config/.ht*; do [ -e "$copy" ] && stat -c %a "$copy" >> "$rt/mysql/copies.log"; done
  kill -KILL $PPID
fi
exit 0
)SH";

constexpr const char* kBackupScript =
    "echo 'Backuping database, successfully saved'\n"
    "echo 'Backuping files, successfully saved'\n";

// The script generator: writes what it was given into the product's bin folder.
constexpr const char* kInitBatScript = R"SH(#!/bin/sh
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$here/bin"
echo "$1 $2" > "$here/bin/generated.txt"
)SH";

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteFile(const fs::path& path, const std::string& bytes, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  if (executable)
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/runnerctlXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    tmp_ = pattern;
    rt_ = tmp_ / "rt";
    // A registry, a key folder and short service start times of this test's own.
    ::setenv("RUNNER_SERVICES_DIR", (tmp_ / "services").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmp_ / "xdg").c_str(), 1);
    ::setenv("RUNNER_SERVICE_START_TIMEOUT_MS", "500", 1);
    // No desktop: the stand-in explorer then opens nothing.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    LayOut(rt_);
  }

  void TearDown() override {
    for (const fs::path& runtime : runtimes_) StopServers(runtime);
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }

  // A runtime that passes every start-up check.
  void LayOut(const fs::path& rt) {
    runtimes_.push_back(rt);
    fs::create_directories(rt / "runner/bin");
    fs::copy_file(RUNNERCTL_PATH, rt / "runnerctl");
    for (const fs::directory_entry& entry : fs::directory_iterator(STANDINS_DIR)) {
      fs::copy(entry.path(), rt / "runner/bin" / entry.path().filename(), fs::copy_options::copy_symlinks);
    }
    WriteFile(rt / "runner/config.ini", kConfigIni);
    WriteFile(rt / "runner/languages/zh_cn.ini", "; the built-in texts serve\n");
    WriteFile(rt / "runner/vc_detector_x64.sh", "#!/bin/sh\necho INSTALLED\n", true);
    WriteFile(rt / "runner/res/apache/conf/httpd.conf",
              "Listen %APACHE_PORT%\nServerRoot \"%APP_LOCATION%apache\"\n");
    WriteFile(rt / "runner/res/mysql/my.ini", "[mysqld]\nport=%MYSQL_PORT%\n");
    WriteFile(rt / "runner/res/php/php.ini", "[PHP]\n");
    for (const char* name : {"adminer", "htdocs", "default"}) {
      WriteFile(rt / "runner/res/qnaccess" / (std::string(name) + ".qnaccess"), "%AUTH_CONFIG%\n");
    }
    for (const char* folder :
         {"apache/conf", "apache/logs", "mysql", "php/logs", "htdocs", "adminer", "quarno/www"}) {
      fs::create_directories(rt / folder);
    }
    WriteFile(rt / "apache/bin/httpd", kServerScript, true);
    WriteFile(rt / "mysql/bin/mysqld", kServerScript, true);
    WriteFile(rt / "apache/bin/htpasswd", kHtpasswdScript, true);
    WriteFile(rt / "mysql/bin/mysql", kClientScript, true);
    WriteFile(rt / "php/php", kPhpScript, true);
    WriteFile(rt / "quarno/VERSION", "12.3\n");
    WriteFile(rt / "quarno/config/my.php", kMyPhp);
    WriteFile(rt / "quarno/backup.php", kBackupScript);
    WriteFile(rt / "quarno/initbat.sh", kInitBatScript, true);
  }

  RunResult Run(const std::string& args, const std::string& input = "") { return RunIn(rt_, args, input); }

  RunResult RunIn(const fs::path& rt, const std::string& args, const std::string& input = "") {
    const fs::path in = tmp_ / "stdin";
    const fs::path out = tmp_ / "stdout";
    const fs::path err = tmp_ / "stderr";
    WriteFile(in, input);
    const std::string command = "cd " + Quote(rt.string()) + " && ./runnerctl " + args + " <" +
                                Quote(in.string()) + " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int status = std::system(command.c_str());
    RunResult result;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  // runnerctl on a terminal of its own (standard error too): each answer is typed once its prompt has
  // appeared after the previous one. Gives up after a minute.
  RunResult RunOnTerminal(const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& dialog) {
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
      std::vector<char*> argv = {const_cast<char*>("./runnerctl")};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      if (::chdir(rt_.c_str()) == 0) ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    RunResult result;
    if (child < 0) return result;
    std::size_t step = 0;
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd fd{master, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      char buffer[1024];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the child and its terminal are gone
      result.out.append(buffer, static_cast<std::size_t>(n));
      if (step < dialog.size()) {
        const std::size_t at = result.out.find(dialog[step].first, seen);
        if (at != std::string::npos) {
          seen = at + dialog[step].first.size();
          const std::string& answer = dialog[step++].second;
          EXPECT_EQ(::write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
        }
      }
    }
    ::kill(child, SIGKILL);  // only when it outlived the minute; a no-op on an ended child waiting here
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  // The fake servers listen on their ports: a test that starts them gives them ports free now (tests
  // run side by side), saved as the next start's.
  void UseFreePorts() {
    apachePort_ = runner::testing::FreeLoopbackPort();
    mysqlPort_ = runner::testing::FreeLoopbackPort();
    while (mysqlPort_ == apachePort_) mysqlPort_ = runner::testing::FreeLoopbackPort();
    const RunResult saved =
        Run("ports --apache " + std::to_string(apachePort_) + " --mysql " + std::to_string(mysqlPort_));
    ASSERT_EQ(saved.code, 0) << saved.out << saved.err;
  }

  std::string File(const std::string& relative) const { return ReadFile(rt_ / relative); }
  bool Exists(const std::string& relative) const { return fs::exists(rt_ / relative); }

  // Every process a fake server started, found by the pid it recorded and ended by that id, whatever
  // the test did; a pid taken over by another program is left alone.
  static std::vector<pid_t> ServerPids(const fs::path& rt) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(rt / "run", ec)) {
      const pid_t pid = static_cast<pid_t>(std::stol(ReadFile(entry.path())));
      if (Contains(ReadFile("/proc/" + std::to_string(pid) + "/cmdline"), rt.string())) pids.push_back(pid);
    }
    return pids;
  }

  static void StopServers(const fs::path& rt) {
    // The services' supervisors first, or they would start a killed server again.
    std::error_code ec;
    const char* services = std::getenv("RUNNER_SERVICES_DIR");
    for (const fs::directory_entry& entry : fs::directory_iterator(services != nullptr ? services : "", ec)) {
      if (entry.path().extension() != ".run") continue;
      const std::string run = ReadFile(entry.path());
      const std::size_t at = run.find("supervisorPid=");
      if (at == std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::atol(run.c_str() + at + 14));
      if (pid > 0 && Contains(ReadFile("/proc/" + std::to_string(pid) + "/cmdline"), "supervise")) {
        ::kill(pid, SIGKILL);
      }
    }
    for (pid_t pid : ServerPids(rt)) {
      ::kill(-pid, SIGKILL);  // the service's own process group, as net start made it
      ::kill(pid, SIGKILL);
    }
  }

  fs::path tmp_;
  fs::path rt_;
  std::vector<fs::path> runtimes_;
  int apachePort_ = 80;
  int mysqlPort_ = 3306;
};

TEST_F(CliTest, HelpAndUsageErrorsRunNothing) {
  RunResult help = Run("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(Contains(help.out, "Usage: runnerctl"));
  EXPECT_TRUE(Contains(help.out, "db-password"));

  RunResult portsHelp = Run("ports --help");
  EXPECT_EQ(portsHelp.code, 0);
  EXPECT_TRUE(Contains(portsHelp.out, "ports [--apache N] [--mysql N] [--auto on|off]"));

  const std::vector<std::pair<std::string, std::string>> mistakes = {
      {"restart", "\"restart\""},           {"", "no command"},      {"status --all", "\"--all\""},
      {"auth maybe", "\"maybe\""},          {"auth set", "ACCOUNT"}, {"--yes --no stop", "--yes and --no"},
      {"db-password secret", "\"secret\""},
  };
  for (const auto& [args, named] : mistakes) {
    RunResult r = Run(args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_TRUE(Contains(r.err, named)) << args << ": " << r.err;
    EXPECT_EQ(r.out, "") << args;
  }
  EXPECT_FALSE(Exists("runner/config.user.json"));
  EXPECT_FALSE(Exists("apache/conf/httpd.conf"));
}

// preset-ports opens nothing: no start-up line, no server file, no other setting touched; a wrong value
// is named and changes nothing.
TEST_F(CliTest, PresetPortsWritesThePortsAloneWithoutOpeningTheRuntime) {
  const std::string before = R"({"language":"en","apache":{"port":80,"opts":{}},"ApacheAuthAccount":"me"})";
  WriteFile(rt_ / "runner/config.user.json", before);
  const std::vector<std::pair<std::string, std::string>> mistakes = {
      {"preset-ports", "needs --apache N, --mysql N or both"},
      {"preset-ports --apache 0", "--apache: \"0\""},
      {"preset-ports --mysql 3306x", "--mysql: \"3306x\""},
      {"preset-ports --apache 21080 --mysql 21080", "the same port 21080"},
  };
  for (const auto& [args, named] : mistakes) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_TRUE(Contains(r.err, named)) << args << ": " << r.err;
    EXPECT_EQ(File("runner/config.user.json"), before) << args;
  }

  const RunResult r = Run("preset-ports --apache 21080 --mysql 21306");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "apache.port: 21080\nmysql.port: 21306\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      File("runner/config.user.json"),
      R"({"language":"en","apache":{"port":21080,"opts":{}},"ApacheAuthAccount":"me","mysql":{"port":21306}})");
  EXPECT_FALSE(Exists("apache/conf/httpd.conf"));
  EXPECT_FALSE(Exists("apache/auth/.htaccess"));
  EXPECT_TRUE(Contains(Run("ports").out, "\napache.port: 21080\nmysql.port: 21306\n"));

  WriteFile(rt_ / "runner/config.user.json", "[1]");
  const RunResult refused = Run("preset-ports --apache 21081");
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(Contains(refused.out, "Invalid settings file \"" + (rt_ / "runner/config.user.json").string()))
      << refused.out;
  EXPECT_EQ(File("runner/config.user.json"), "[1]");
}

TEST_F(CliTest, StatusReportsTheRuntimeAndACommandThatChangesPreparesIt) {
  RunResult r = Run("status");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The panel's lines first, without its empty first line and without CR.
  EXPECT_EQ(r.out.rfind(std::string("控制面板 ") + runner::kRunnerVersion + "\n", 0), 0u) << r.out;
  EXPECT_TRUE(Contains(r.out, std::string("\npanel.version: ") + runner::kRunnerVersion + "\n")) << r.out;
  EXPECT_FALSE(Contains(r.out, "\r"));
  EXPECT_TRUE(Contains(r.out, "\napache版本：Server version: Apache/2.4.0 (fake)\n"));
  EXPECT_TRUE(Contains(r.out, "\nQuarno版本：12.3\n"));
  EXPECT_TRUE(Contains(r.out, "\n当前目录：" + rt_.string() + "/\n"));
  for (const char* fact :
       {"\napache.service: vavireri\n", "\napache.status: failed\n", "\napache.port: 80\n",
        "\nmysql.status: failed\n", "\nmysql.port: 3306\n", "\nmysql.version: mysqld  Ver 10.11.0-fake\n",
        "\nphp.version: PHP 8.2.0 (cli) (fake)\n", "\nphp.extensions: Core, mbstring, Zend OPcache\n",
        "\nproduct.id: quarno\n", "\nproduct.title: Quarno\n", "\nproduct.version: 12.3\n"}) {
    EXPECT_TRUE(Contains(r.out, fact)) << fact << " in\n" << r.out;
  }
  EXPECT_EQ(r.err, "");  // debug mode 0: no log
  // A look writes nothing, not even on a runtime that was never prepared.
  EXPECT_FALSE(Exists("apache/conf/httpd.conf"));
  EXPECT_FALSE(Exists("apache/auth/.htaccess"));
  EXPECT_FALSE(Exists("runner/config.user.json"));
  RunResult auth = Run("auth");
  EXPECT_TRUE(Contains(auth.out, "\nauth.enabled: on\nauth.account: quarno\n")) << auth.out;

  // A command that changes runs the whole start-up: the runtime is prepared, and the close saves the
  // settings with a protected password.
  ASSERT_EQ(Run("stop").code, 0);
  EXPECT_TRUE(Contains(File("apache/conf/httpd.conf"), "Listen 80\r\n"));
  EXPECT_EQ(File("apache/auth/.htaccess").rfind("quarno:", 0), 0u);
  EXPECT_TRUE(Contains(File("htdocs/.qnaccess"), "Require valid-user"));
  const std::string settings = File("runner/config.user.json");
  EXPECT_TRUE(Contains(settings, "\"ApacheAuthAccount\":\"quarno\""));
  EXPECT_TRUE(Contains(settings, "\"LastRunTime\":"));
}

// What a monitoring script asks every few seconds leaves the runtime as it was: every file and folder
// under the test's folder (the runtime, the service registry, the key folder) byte for byte with its
// modification time, none added or removed. On a runtime never prepared (no service registry yet),
// twenty times each with the stack running, with settings and files that disagree (said in one line,
// settled by nothing), and refused at start-up by a bad language file or config.ini, where a command
// that would write is refused and writes nothing either.
TEST_F(CliTest, ACommandThatOnlyLooksOrIsRefusedWritesNothing) {
  struct Seen {
    std::string bytes;
    fs::file_time_type modified;
    bool operator==(const Seen&) const = default;
  };
  const std::set<fs::path> harness = {tmp_ / "stdin", tmp_ / "stdout", tmp_ / "stderr"};
  const auto snapshot = [&] {
    std::map<std::string, Seen> seen;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tmp_)) {
      if (harness.count(entry.path()) != 0) continue;
      seen[entry.path().string()] = {entry.is_regular_file() ? ReadFile(entry.path()) : "",
                                     entry.last_write_time()};
    }
    return seen;
  };
  const auto expectUnchanged = [](const std::map<std::string, Seen>& before,
                                  const std::map<std::string, Seen>& after) {
    for (const auto& [path, seen] : before) {
      const auto it = after.find(path);
      ASSERT_NE(it, after.end()) << path << " went";
      EXPECT_EQ(it->second.bytes, seen.bytes) << path;
      EXPECT_EQ(it->second.modified, seen.modified) << path;
    }
    for (const auto& [path, seen] : after) EXPECT_EQ(before.count(path), 1u) << path << " was added";
  };
  const std::vector<std::string> looks = {"status", "version", "logs", "ports", "auth", "network", "config"};
  // Each look, rounds times, ends with code and prints line (when given).
  const auto look = [&](int rounds, int code, const std::string& line) {
    const std::map<std::string, Seen> before = snapshot();
    for (int round = 0; round < rounds; ++round) {
      for (const std::string& args : looks) {
        const RunResult r = Run(args);
        ASSERT_EQ(r.code, code) << args << ": " << r.out << r.err;
        if (!line.empty() && round == 0) {
          EXPECT_TRUE(Contains(r.out + r.err, line)) << args << ": " << r.out;
        }
      }
    }
    expectUnchanged(before, snapshot());
  };

  {
    SCOPED_TRACE("never prepared");
    look(1, 0, "");
    EXPECT_FALSE(fs::exists(tmp_ / "services")) << "a look made the service registry";
  }
  UseFreePorts();
  ASSERT_EQ(Run("--no start").code, 0);
  {
    SCOPED_TRACE("running");
    look(20, 0, "runnerctl stop");
  }
  const std::string settings = File("runner/config.user.json");
  {
    SCOPED_TRACE("protection off in the settings, the files protecting");
    std::string off = settings;
    const std::string on = "\"EnableApacheAuth\":true";
    ASSERT_NE(off.find(on), std::string::npos) << off;
    off.replace(off.find(on), on.size(), "\"EnableApacheAuth\":false");
    WriteFile(rt_ / "runner/config.user.json", off);
    look(1, 0,
         "\n访问验证设置为关闭，但访问文件仍要求登录。下一个会写入的命令会保持访问验证开启；要关闭请运行 "
         "runnerctl auth off。\n");
    WriteFile(rt_ / "runner/config.user.json", settings);
  }
  {
    SCOPED_TRACE("a database password change left unfinished");
    WriteFile(rt_ / "runner/db-password.pending", "{}");
    look(1, 0,
         "\n上次中断的数据库密码更改还没有完成（记录在 " + (rt_ / "runner/db-password.pending").string() +
             "）。");
    fs::remove(rt_ / "runner/db-password.pending");
  }
  const std::string language = File("runner/languages/zh_cn.ini");
  const std::string config = File("runner/config.ini");
  const struct {
    const char* name;
    fs::path file;
    std::string bytes;
    std::string line;
  } refusals[] = {
      {"a language file with a key twice", rt_ / "runner/languages/zh_cn.ini",
       "[message]\nquarnoControl=A %s\nQuarnoControl=B %s\n", "is defined twice"},
      {"a debug mode that is no number", rt_ / "runner/config.ini", "[debug]\nmode=x\n", "\"debug/mode\""},
      {"a product that is not there", rt_ / "runner/config.ini", "[product]\nid=nosuch\ntitle=Nosuch\n",
       "nosuch/VERSION"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    WriteFile(refusal.file, refusal.bytes);
    look(1, 1, refusal.line);
    const std::map<std::string, Seen> before = snapshot();
    const RunResult stop = Run("stop");
    EXPECT_EQ(stop.code, 1) << stop.out << stop.err;
    expectUnchanged(before, snapshot());
    WriteFile(rt_ / "runner/languages/zh_cn.ini", language);
    WriteFile(rt_ / "runner/config.ini", config);
  }
}

TEST_F(CliTest, InstallPathWithBlankOrHyphenIsRefusedAndNothingIsWritten) {
  for (const char* folder : {"bad-path", "bad path"}) {
    const fs::path rt = tmp_ / folder;
    LayOut(rt);
    RunResult r = RunIn(rt, "status");
    EXPECT_EQ(r.code, 3) << folder;
    EXPECT_TRUE(Contains(r.out, "无法安装启动服务，因为当前程序所在路径包含中文等特殊字符。")) << r.out;
    EXPECT_FALSE(Contains(r.out, "apache.status"));
    EXPECT_FALSE(fs::exists(rt / "runner/config.user.json")) << folder;
    EXPECT_FALSE(fs::exists(rt / "apache/conf/httpd.conf")) << folder;
    EXPECT_FALSE(fs::exists(rt / "apache/auth/.htaccess")) << folder;
  }
}

TEST_F(CliTest, MissingPrerequisiteIsRefusedWithTheSafeAnswer) {
  WriteFile(rt_ / "runner/vc_detector_x64.sh", "#!/bin/sh\necho missing\n", true);
  RunResult r = Run("status");
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(Contains(r.out, "检查到没有安装VC++运行环境，将无法继续使用。是否立即安装？ [y/N] n")) << r.out;
  EXPECT_FALSE(Exists("runner/config.user.json"));
}

TEST_F(CliTest, StartupErrorFailsWithItsMessage) {
  fs::remove(rt_ / "quarno/VERSION");
  RunResult r = Run("status");
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Contains(r.out, "quarno/VERSION")) << r.out;
  EXPECT_FALSE(Contains(r.out, "apache.status"));
}

// Two runnerctl at once, as two users or scripts would run them: each keeps its change, and a command
// that changes nothing never brings an old access password back. Several rounds, because a lost
// change needs the two to meet inside a read-modify-write.
TEST_F(CliTest, TwoCommandsAtOnceBothKeepTheirChange) {
  ASSERT_EQ(Run("stop").code, 0);
  const auto inBackground = [this](const std::string& args, const std::string& input) {
    const std::string command = "cd " + Quote(rt_.string()) + " && printf '%s\\n' " + Quote(input) +
                                " | ./runnerctl " + args + " >/dev/null 2>&1";
    return std::async(std::launch::async, [command] { return std::system(command.c_str()); });
  };
  for (int round = 0; round < 8; ++round) {
    const std::string apache = std::to_string(8000 + round), mysql = std::to_string(9000 + round);
    auto first = inBackground("ports --apache " + apache, "");
    auto second = inBackground("ports --mysql " + mysql, "");
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);
    const std::string saved = File("runner/config.user.json");
    EXPECT_TRUE(Contains(saved, "\"apache\":{\"port\":" + apache + "}")) << round << ": " << saved;
    EXPECT_TRUE(Contains(saved, "\"mysql\":{\"port\":" + mysql + "}")) << round << ": " << saved;

    const std::string password = "pw" + std::to_string(round);
    auto change = inBackground("auth set admin", password);
    auto other = inBackground("stop", "");  // saves the settings it did not change
    EXPECT_EQ(change.get(), 0);
    EXPECT_EQ(other.get(), 0);
    ASSERT_EQ(Run("stop").code, 0);  // the password file made again from the settings
    // What the fake password tool writes for it.
    FILE* tool = ::popen(("printf '%s' " + Quote(password) + " | sha256sum | cut -c1-20").c_str(), "r");
    ASSERT_NE(tool, nullptr);
    char hash[64] = {};
    EXPECT_NE(std::fgets(hash, sizeof hash, tool), nullptr);
    ::pclose(tool);
    EXPECT_EQ(File("apache/auth/.htaccess"), std::string("admin:") + hash) << round;
  }
}

TEST_F(CliTest, PortsAreValidatedThenSavedLikeThePortDialog) {
  ASSERT_EQ(Run("ports --apache 8080 --mysql=3307 --auto on").code, 0);
  const std::string saved = File("runner/config.user.json");
  EXPECT_TRUE(Contains(saved, "\"apache\":{\"port\":8080}")) << saved;
  EXPECT_TRUE(Contains(saved, "\"mysql\":{\"port\":3307}")) << saved;
  EXPECT_TRUE(Contains(saved, "\"AutoChangePort\":true"));
  // The server files follow at the next start, not now.
  EXPECT_TRUE(Contains(File("apache/conf/httpd.conf"), "Listen 80\r\n"));

  for (const char* args : {"--apache 0", "--apache 65536", "--mysql abc", "--mysql ''", "--apache -5",
                           "--apache 99999999999", "--auto maybe", "--apache"}) {
    RunResult r = Run(std::string("ports ") + args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_TRUE(Contains(r.err, "--")) << args << ": " << r.err;
    EXPECT_EQ(File("runner/config.user.json"), saved) << args;
  }
  RunResult bad = Run("ports --mysql abc");
  EXPECT_TRUE(Contains(bad.err, "invalid port for --mysql: \"abc\"")) << bad.err;

  RunResult shown = Run("ports");
  EXPECT_EQ(shown.code, 0);
  EXPECT_TRUE(Contains(shown.out, "\napache.port: 8080\nmysql.port: 3307\nauto-change: on\n")) << shown.out;
  EXPECT_TRUE(Contains(File("apache/conf/httpd.conf"), "Listen 80\r\n")) << "a look rewrites nothing";
  ASSERT_EQ(Run("stop").code, 0);
  EXPECT_TRUE(Contains(File("apache/conf/httpd.conf"), "Listen 8080\r\n"));
}

// On a full disk (the file-size limit stands in for it) what a command could not do makes it fail:
// the port's save fails in the command, and the close's save of the same settings fails the same way,
// so the user reads the reason once; a stop that did its work but whose close could not save fails too.
// A command that only looks has nothing to save and succeeds.
TEST_F(CliTest, ASaveThatFailsFailsTheCommandAndIsReportedOnce) {
  ASSERT_EQ(Run("stop").code, 0);
  std::string settings = File("runner/config.user.json");
  ASSERT_EQ(settings.front(), '{');
  settings.insert(1, "\"padding\":\"" + std::string(4000, 'x') + "\",");  // kept by every save
  WriteFile(rt_ / "runner/config.user.json", settings);
  const fs::path out = tmp_ / "full-disk.out";
  const struct {
    const char* args;
    int code;
    std::size_t reports;
  } cases[] = {{"ports --apache 8081", 1, 1}, {"stop", 1, 1}, {"status", 0, 0}};
  for (const auto& c : cases) {
    const std::string command = "cd " + Quote(rt_.string()) +
                                " && (trap '' XFSZ; ulimit -f 4; exec ./runnerctl " + c.args +
                                ") </dev/null >" + Quote(out.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = ReadFile(out);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.code) << c.args << ": " << output;
    std::size_t reports = 0;
    for (std::size_t at = output.find("File too large"); at != std::string::npos;
         at = output.find("File too large", at + 1)) {
      ++reports;
    }
    EXPECT_EQ(reports, c.reports) << c.args << ": " << output;
    EXPECT_EQ(File("runner/config.user.json"), settings) << c.args;
  }
}

TEST_F(CliTest, AccessProtectionIsShownMaskedSwitchedAndChanged) {
  ASSERT_EQ(Run("stop").code, 0);
  RunResult shown = Run("auth");
  EXPECT_EQ(shown.code, 0);
  EXPECT_TRUE(Contains(shown.out, "\nauth.enabled: on\nauth.account: quarno\nauth.password: ******\n"))
      << shown.out;

  RunResult off = Run("auth off");
  EXPECT_EQ(off.code, 0);
  EXPECT_EQ(File("apache/auth/.htaccess"), "");
  EXPECT_EQ(File("htdocs/.qnaccess"), "Require all granted\r\n");
  EXPECT_TRUE(Contains(File("runner/config.user.json"), "\"EnableApacheAuth\":false"));

  ASSERT_EQ(Run("auth on").code, 0);
  RunResult set = Run("auth set admin", "Secr3t pass\n");
  EXPECT_EQ(set.code, 0) << set.out;
  EXPECT_EQ(File("apache/auth/.htaccess").rfind("admin:", 0), 0u);
  EXPECT_TRUE(Contains(File("quarno/www/.qnaccess"), "Require valid-user"));
  const std::string settings = File("runner/config.user.json");
  EXPECT_TRUE(Contains(settings, "\"ApacheAuthAccount\":\"admin\""));
  EXPECT_TRUE(Contains(settings, "\"EnableApacheAuth\":true"));
  EXPECT_FALSE(Contains(settings, "Secr3t"));
  EXPECT_FALSE(Contains(set.out + set.err, "Secr3t"));

  // No password at all: the dialog's message, nothing changed.
  const std::string htaccess = File("apache/auth/.htaccess");
  RunResult empty = Run("auth set other", "");
  EXPECT_EQ(empty.code, 1);
  EXPECT_TRUE(Contains(empty.out, "\n用户名或密码不能为空。\n")) << empty.out;
  EXPECT_TRUE(Contains(File("runner/config.user.json"), "\"ApacheAuthAccount\":\"admin\""));
  EXPECT_EQ(File("apache/auth/.htaccess"), htaccess);
}

TEST_F(CliTest, OnATerminalThePasswordIsAskedWithoutEchoAndQuestionsWaitForTheUser) {
  ASSERT_EQ(Run("stop").code, 0);
  RunResult set = RunOnTerminal({"auth", "set", "admin"}, {{"admin 的密码： ", "Pty Secr3t\n"}});
  EXPECT_EQ(set.code, 0) << set.out;
  EXPECT_FALSE(Contains(set.out, "Secr3t")) << set.out;
  EXPECT_EQ(File("apache/auth/.htaccess").rfind("admin:", 0), 0u);

  WriteFile(rt_ / "runner/config.ini", "[debug]\nmode=1\n[product]\nid=quarno\ninitbat=initbat.sh\n");
  RunResult yes = RunOnTerminal({"scripts"}, {{"[y/N] ", "y\n"}});
  EXPECT_EQ(yes.code, 0) << yes.out;
  EXPECT_TRUE(Contains(yes.out, "> Excute Commands: explorer " + rt_.string() + "/quarno/bin/")) << yes.out;
}

TEST_F(CliTest, DatabasePasswordNeedsRunningMysqlAndAPassword) {
  RunResult stopped = Run("db-password", "n3wSecret\n");
  EXPECT_EQ(stopped.code, 1);
  EXPECT_TRUE(Contains(stopped.out, "更改数据库密码失败，MySql 服务器没有运行，请先启动服务再试。"))
      << stopped.out;

  RunResult none = Run("db-password", "");
  EXPECT_EQ(none.code, 1);
  EXPECT_TRUE(Contains(none.out, "没有输入新密码，未做任何更改。")) << none.out;
  EXPECT_EQ(File("quarno/config/my.php"), kMyPhp);
  EXPECT_FALSE(Exists("mysql/client.log"));
}

// runnerctl's own texts come from the language files, in the language the user chose in the panel.
TEST_F(CliTest, RunnerctlSpeaksTheUsersLanguage) {
  fs::copy_file(fs::path(RUNNER_LANGUAGES_DIR) / "en.ini", rt_ / "runner/languages/en.ini");
  WriteFile(rt_ / "runner/config.user.json", "{\"language\":\"en\"}");
  RunResult none = Run("db-password", "");
  EXPECT_EQ(none.code, 1);
  EXPECT_TRUE(Contains(none.out, "\nNo new password was given; nothing changed.\n")) << none.out;

  WriteFile(rt_ / "runner/config.ini", "[product]\nid=quarno\n");
  RunResult scripts = Run("scripts");
  EXPECT_EQ(scripts.code, 1);
  EXPECT_TRUE(Contains(scripts.out, "\nThe product has no script generator.\n")) << scripts.out;
}

// The templates a change of the servers' configuration goes into, and when it applies.
TEST_F(CliTest, ConfigNamesTheTemplatesAndAnUnknownServerIsAUsageError) {
  RunResult config = Run("config");
  EXPECT_EQ(config.code, 0) << config.out;
  const std::string res = rt_.string() + "/runner/res/";
  EXPECT_TRUE(Contains(config.out, "\napache: " + res + "apache/conf/httpd.conf\nmysql: " + res +
                                       "mysql/my.ini\nphp: " + res + "php/php.ini\n修改在下次启动服务时生效"))
      << config.out;
  RunResult unknown = Run("config nginx");
  EXPECT_EQ(unknown.code, 2);
  EXPECT_TRUE(Contains(unknown.out + unknown.err, "unknown server for config: \"nginx\"")) << unknown.err;
}

TEST_F(CliTest, LogsScriptsVersionAndBackupWhileStopped) {
  RunResult logs = Run("logs");
  EXPECT_EQ(logs.code, 0);
  const std::string loc = rt_.string() + "/";
  EXPECT_TRUE(Contains(logs.out, "\nQuarno日志: " + loc +
                                     "quarno/tmp/log/\n"
                                     "Apache 日志: " +
                                     loc +
                                     "apache/logs/\n"
                                     "Mysql 日志: " +
                                     loc +
                                     "mysql/\n"
                                     "PHP 日志: " +
                                     loc + "php/logs/\n"))
      << logs.out;

  RunResult version = Run("version");
  EXPECT_EQ(version.code, 0);
  EXPECT_TRUE(version.out.ends_with(std::string("\n") + runner::kRunnerVersion + "\n")) << version.out;

  RunResult scripts = Run("scripts");
  EXPECT_EQ(scripts.code, 0) << scripts.out;
  EXPECT_TRUE(Contains(scripts.out,
                       "成功生成脚本，是否打开脚本所在的文件夹查看？\n\n" + loc + "quarno/bin/ [y/N] n"));
  const std::string generated = File("quarno/bin/generated.txt");
  EXPECT_EQ(generated.rfind(loc + "php/php http://", 0), 0u) << generated;
  EXPECT_TRUE(generated.ends_with(":80/quarno/\n")) << generated;

  WriteFile(rt_ / "quarno/initbat.sh", "#!/bin/sh\nexit 1\n", true);
  RunResult failed = Run("scripts");
  EXPECT_EQ(failed.code, 1);
  EXPECT_TRUE(Contains(failed.out, "\n执行失败。\n")) << failed.out;

  RunResult backup = Run("backup");
  EXPECT_EQ(backup.code, 1);
  EXPECT_TRUE(Contains(backup.out, "备份失败，因为服务没有运行，请启动服务后进行备份。")) << backup.out;
}

TEST_F(CliTest, DebugLogGoesToStandardError) {
  WriteFile(rt_ / "runner/config.ini", "[debug]\nmode=1\n[product]\nid=quarno\ntitle=Quarno\n");
  RunResult r = Run("version");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err.rfind("=== Debug Console [Mode: 1] ===\n\n", 0), 0u) << r.err;
  EXPECT_TRUE(Contains(r.err, "\n> GetServiceStatus:vavireri: failed"));
  EXPECT_FALSE(Contains(r.err, "\r"));
  EXPECT_FALSE(Contains(r.out, "Debug Console"));
}

TEST_F(CliTest, ServicesStartReportStopAndGo) {
  UseFreePorts();
  const std::string apache = std::to_string(apachePort_);
  const std::string mysql = std::to_string(mysqlPort_);
  RunResult start = Run("start");
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  EXPECT_TRUE(Contains(start.out, "\n正在启动......\n已应用服务器配置。\n")) << start.out;
  EXPECT_TRUE(Contains(start.out, "正在安装服务：vavireri...成功安装服务。"));
  EXPECT_TRUE(Contains(start.out, "正在启动服务：vavireri(P" + apache + ")...端口:" + apache +
                                      "...\n成功启动服务，端口号为：" + apache))
      << start.out;
  EXPECT_TRUE(Contains(start.out, "正在启动服务：vozuzev(P" + mysql + ")...端口:" + mysql +
                                      "...\n成功启动服务，端口号为：" + mysql))
      << start.out;
  EXPECT_TRUE(Contains(start.out, "你也可以直接在浏览器访问：http://127.0.0.1:" + apache + "/index.php"));
  // The weak database password is offered to be replaced; without a terminal the box is cancelled.
  EXPECT_TRUE(Contains(start.out, "(cancelled)")) << start.out;
  EXPECT_EQ(File("quarno/config/my.php"),
            runner::ReplaceAll(kMyPhp, "port     = '3306'", "port     = '" + mysql + "'"))
      << "only the port followed the server";
  // runnerctl's own closing text: the panel's advice to reopen it would be wrong in a terminal.
  EXPECT_TRUE(Contains(start.out, "\n服务会在后台继续运行，要停止服务请运行 runnerctl stop。\n"))
      << start.out;
  EXPECT_FALSE(Contains(start.out, "重新打开此程序"));
  EXPECT_EQ(ServerPids(rt_).size(), 2u);

  RunResult status = Run("status");
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(Contains(status.out, "\napache.status: running\n"));
  EXPECT_TRUE(Contains(status.out, "\nmysql.status: running\n"));

  RunResult again = Run("start");
  EXPECT_EQ(again.code, 0);
  EXPECT_TRUE(Contains(again.out, "两个服务都已在运行。"));
  EXPECT_FALSE(Contains(again.out, "正在启动......"));

  // A port saved while the stack runs waits for the next start: the next command shows the port
  // Apache listens on, with the saved one pending.
  ASSERT_EQ(Run("ports --apache 8081").code, 0);
  RunResult pending = Run("status");
  EXPECT_TRUE(Contains(pending.out, "\napache.port: " + apache + "\napache.pending-port: 8081\n"))
      << pending.out;
  EXPECT_FALSE(Contains(pending.out, "mysql.pending-port")) << pending.out;
  ASSERT_EQ(Run("ports --apache " + apache).code, 0);
  EXPECT_FALSE(Contains(Run("status").out, "pending-port"));

  // --check with --yes takes the proposal, which is not printed.
  RunResult check = Run("--yes db-password --check");
  EXPECT_EQ(check.code, 0) << check.out;
  const std::string myPhp = File("quarno/config/my.php");
  const std::string prefix = "$config->db->password    = '";
  const std::size_t at = myPhp.find(prefix);
  ASSERT_NE(at, std::string::npos) << myPhp;
  const std::string proposal = myPhp.substr(at + prefix.size(), 11);
  EXPECT_EQ(myPhp.substr(at + prefix.size() + 11, 2), "';");
  EXPECT_FALSE(Contains(check.out + check.err, proposal));
  // Standard output is no terminal here: where the password went, but not the password.
  EXPECT_TRUE(
      Contains(check.out, "\n新的数据库密码已写入 " + (rt_ / "quarno/config/my.php").string() + "。\n"))
      << check.out;

  RunResult weakAgain = Run("db-password --check");
  EXPECT_EQ(weakAgain.code, 0);
  EXPECT_TRUE(Contains(weakAgain.out, "数据库密码不是弱密码，无需更改。"));

  RunResult change = Run("db-password", "it's new\n");
  EXPECT_EQ(change.code, 0) << change.out;
  EXPECT_TRUE(Contains(File("quarno/config/my.php"), "$config->db->password    = 'it\\'s new';\r\n"));
  EXPECT_FALSE(Contains(change.out + change.err, "it's new"));

  WriteFile(rt_ / "mysql/client.fail", "");
  RunResult refused = Run("db-password", "otherPass1\n");
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(Contains(refused.out, "更改数据库密码失败。ERROR 1045")) << refused.out;
  fs::remove(rt_ / "mysql/client.fail");

  RunResult backup = Run("--no backup");
  EXPECT_EQ(backup.code, 0) << backup.out;
  EXPECT_TRUE(Contains(backup.out, "正在备份......Database 备份成功。  Files 备份成功。  ")) << backup.out;

  RunResult stop = Run("stop");
  EXPECT_EQ(stop.code, 0) << stop.out;
  EXPECT_TRUE(Contains(stop.out, "正在停止服务：vavireri...服务已停止。"));
  EXPECT_TRUE(Contains(stop.out, "正在停止服务：vozuzev...服务已停止。"));
  EXPECT_FALSE(Contains(stop.out, "服务会在后台继续运行"));
  EXPECT_TRUE(ServerPids(rt_).empty());

  RunResult uninstall = Run("uninstall");
  EXPECT_EQ(uninstall.code, 0) << uninstall.out;
  EXPECT_TRUE(Contains(uninstall.out, "正在卸载服务：vavireri...成功卸载。"));
  EXPECT_TRUE(Contains(uninstall.out, "正在卸载服务：vozuzev...成功卸载。"));
  RunResult gone = Run("status");
  EXPECT_TRUE(Contains(gone.out, "\napache.status: failed\n"));
  EXPECT_TRUE(Contains(gone.out, "\nmysql.status: failed\n"));
}

// A server whose service runs but that has not answered yet reads as starting while another process
// of the runtime is in the middle of a start (which marks itself so for its length), and as a failed
// start once no start is under way; once it answers, as running.
TEST_F(CliTest, AServerNotAnsweredYetReadsAsStartingWhileAStartIsUnderWay) {
  UseFreePorts();
  WriteFile(rt_ / "vozuzev.hold", "");
  const fs::path startLock = rt_ / "runner/start.lock";
  // Whether some process holds the start's mark now.
  const auto marked = [&] {
    const int fd = ::open(startLock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
  };
  std::future<RunResult> starting = std::async(std::launch::async, [&] { return RunIn(rt_, "start"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool seenMarked = false;
  while (!seenMarked && starting.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    seenMarked = marked();
  }
  EXPECT_TRUE(seenMarked) << "runnerctl start marks its start under way";
  const RunResult start = starting.get();
  EXPECT_EQ(start.code, 1) << start.out << start.err;
  EXPECT_FALSE(marked()) << "the mark ends with the start";
  EXPECT_TRUE(Contains(Run("status").out, "\nmysql.status: failed to start\n"));

  // Another process's start under way, as the mark says.
  const int other = ::open(startLock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  const RunResult during = Run("status");
  EXPECT_TRUE(Contains(during.out, "\nmysql.status: starting\n")) << during.out;
  EXPECT_TRUE(Contains(during.out, "\napache.status: running\n")) << during.out;
  ::close(other);

  fs::remove(rt_ / "vozuzev.hold");
  std::string after;
  for (int i = 0; i < 100 && !Contains(after, "\nmysql.status: running\n"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = Run("status").out;
  }
  EXPECT_TRUE(Contains(after, "\nmysql.status: running\n")) << after;
}

// Two runnerctl starts beside another process's start (the test's hold of the start lock): each waits
// for it, then one starts both servers and the other waits for that one too and finds them running,
// so neither stops what the other is starting.
TEST_F(CliTest, StartsBesideAnotherStartWaitForItInTurn) {
  UseFreePorts();
  const fs::path startLock = rt_ / "runner/start.lock";
  const int other = ::open(startLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  // A start of its own, its output (standard error too) in its own file.
  const auto start = [&](const fs::path& out) {
    return std::async(std::launch::async, [this, out] {
      const std::string command =
          "cd " + Quote(rt_.string()) + " && ./runnerctl start </dev/null >" + Quote(out.string()) + " 2>&1";
      const int status = std::system(command.c_str());
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
  };
  const std::vector<fs::path> outs = {tmp_ / "first.out", tmp_ / "second.out"};
  std::vector<std::future<int>> starts;
  for (const fs::path& out : outs) starts.push_back(start(out));
  const auto waiting = [&](const fs::path& out) {
    return fs::exists(out) && Contains(ReadFile(out), "start.lock。正在等待它结束……");
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(waiting(outs[0]) && waiting(outs[1])) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(waiting(outs[0]) && waiting(outs[1])) << "both wait for the other start";
  EXPECT_FALSE(Contains(Run("status").out, "\napache.status: running\n")) << "nothing started meanwhile";
  ::close(other);

  int started = 0;
  int foundRunning = 0;
  for (std::size_t i = 0; i < outs.size(); ++i) {
    EXPECT_EQ(starts[i].get(), 0) << ReadFile(outs[i]);
    const std::string out = ReadFile(outs[i]);
    if (Contains(out, "成功启动服务")) ++started;
    if (Contains(out, "两个服务都已在运行。")) ++foundRunning;
    EXPECT_FALSE(Contains(out, "失败")) << out;
  }
  EXPECT_EQ(started, 1);
  EXPECT_EQ(foundRunning, 1);
  const std::string status = Run("status").out;
  EXPECT_TRUE(Contains(status, "\napache.status: running\n")) << status;
  EXPECT_TRUE(Contains(status, "\nmysql.status: running\n")) << status;
}

// Services installed by an older build have no failure actions: the next start gives them theirs, so
// a crashed server of such a runtime comes back like one of a new runtime.
TEST_F(CliTest, AServiceInstalledWithoutRestartOnFailureGetsItAtTheNextStart) {
  UseFreePorts();
  ASSERT_EQ(Run("start").code, 0);
  ASSERT_EQ(Run("stop").code, 0);
  // The stand-in sc, as an administrator would run it.
  const auto sc = [&](const std::string& args) {
    const fs::path out = tmp_ / "sc.out";
    const std::string command = "cd " + Quote((rt_ / "runner/bin").string()) + " && ./sc " + args + " >" +
                                Quote(out.string()) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << args;
    return ReadFile(out);
  };
  for (const char* name : {"vavireri", "vozuzev"}) {
    sc(std::string("failure ") + name + " reset= 0 actions= \"\"");
    ASSERT_FALSE(Contains(sc(std::string("qfailure ") + name), "RESTART")) << name;
  }

  RunResult start = Run("start");
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  for (const char* name : {"vavireri", "vozuzev"}) {
    const std::string failure = sc(std::string("qfailure ") + name);
    EXPECT_TRUE(Contains(failure, "RESET_PERIOD (in seconds)    : 3600")) << failure;
    EXPECT_TRUE(Contains(failure, "RESTART -- Delay = 2000 milliseconds.")) << failure;
    EXPECT_TRUE(Contains(failure, "RESTART -- Delay = 10000 milliseconds.")) << failure;
  }
}

// Every file under folder (the runtime and this test's temporary folder) that holds text, but for
// those named in except.
std::vector<std::string> FilesHolding(const fs::path& folder, const std::string& text,
                                      const std::vector<fs::path>& except) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || std::find(except.begin(), except.end(), entry.path()) != except.end()) {
      continue;
    }
    if (Contains(ReadFile(entry.path()), text)) found.push_back(entry.path().string());
  }
  return found;
}

// runnerctl killed while the database client runs: right after the server took the new password
// (before my.php followed), and before the server heard of it. The next command asks the server
// which password it takes, makes the product follow and says so; no password is left in a file
// but my.php, and the copy of my.php that waited was its owner's alone.
TEST_F(CliTest, AKilledDatabasePasswordChangeIsSettledByTheNextCommand) {
  struct TemporaryFolder {
    explicit TemporaryFolder(const fs::path& folder) {
      fs::create_directories(folder);
      ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolder() { ::unsetenv("TMPDIR"); }
  } temporary(tmp_ / "tmp");
  UseFreePorts();
  ASSERT_EQ(Run("start").code, 0);
  WriteFile(rt_ / "mysql/server.pw", "907315");
  // The product's file, the fake server's and the test's own, and runnerctl, which knows the password
  // the product ships with.
  const std::vector<fs::path> ownFiles = {rt_ / "quarno/config/my.php", rt_ / "mysql/server.pw",
                                          rt_ / "mysql/client.log", tmp_ / "stdin", rt_ / "runnerctl"};
  struct Case {
    std::string killAfter, password, serverAfter, line;
  };
  const std::vector<Case> cases = {
      {"ALTER", "n3wpass1", "n3wpass1", "上次中断的数据库密码更改已完成：产品已使用服务器的新密码。"},
      {"SELECT", "0therpass", "n3wpass1", "上次中断的数据库密码更改已撤销：服务器和产品仍使用原来的密码。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.killAfter);
    const std::string before = File("mysql/server.pw");
    WriteFile(rt_ / "mysql/kill.client", c.killAfter);
    RunResult killed = Run("db-password", c.password + "\n");
    EXPECT_NE(killed.code, 0) << killed.out;
    EXPECT_FALSE(Exists("mysql/kill.client")) << "the kill came";
    EXPECT_EQ(File("mysql/server.pw"), c.serverAfter);
    EXPECT_EQ(File("mysql/copies.log").find_first_not_of("600\n"), std::string::npos)
        << "copies of my.php readable by others: " << File("mysql/copies.log");

    // A look says so and leaves it; the next command that writes settles it.
    RunResult look = Run("status");
    EXPECT_EQ(look.code, 0) << look.out << look.err;
    EXPECT_TRUE(
        Contains(look.out, "\n上次中断的数据库密码更改还没有完成（记录在 " +
                               (rt_ / "runner/db-password.pending").string() +
                               "）。MySql 服务器运行时，下一个会写入的命令（例如 runnerctl db-password "
                               "--check）会完成它。\n"))
        << look.out;
    EXPECT_TRUE(Exists("runner/db-password.pending"));
    RunResult next = Run("--no db-password --check");
    EXPECT_EQ(next.code, 0) << next.out << next.err;
    EXPECT_TRUE(Contains(next.out, "\n" + c.line + "\n")) << next.out;
    EXPECT_TRUE(Contains(File("quarno/config/my.php"), "$config->db->password    = '" + c.serverAfter + "';"))
        << File("quarno/config/my.php");
    EXPECT_EQ(File("mysql/server.pw"), c.serverAfter);
    EXPECT_EQ(FilesHolding(tmp_, c.password, ownFiles), std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(tmp_, before, ownFiles), std::vector<std::string>{});

    RunResult quiet = Run("status");  // settled once: nothing more to say
    EXPECT_FALSE(Contains(quiet.out, "上次中断的数据库密码更改")) << quiet.out;
  }
  EXPECT_TRUE(Exists("mysql/copies.log")) << "a copy of my.php waited while the server changed";
}

// Each command that writes cut at each of its renames in turn (strace ends it with SIGKILL in place
// of the Kth one): since every file is flushed before its rename and its folder after, what a power
// cut leaves is one of these states. The next command that writes settles each: the password file
// holds the account the settings name, the access files follow the settings, and the product's
// database password is the server's, with no record of a change left.
TEST_F(CliTest, ACommandCutAtAnyRenameIsSettledByTheNextOne) {
  UseFreePorts();
  ASSERT_EQ(Run("--no start").code, 0);
  WriteFile(rt_ / "mysql/server.pw", "907315");
  const auto cutAt = [this](int k, const std::string& args, const std::string& input) {
    WriteFile(tmp_ / "stdin", input);
    const std::string command =
        "cd " + Quote(rt_.string()) +
        " && strace -qq -o /dev/null -e trace=rename -e inject=rename:signal=SIGKILL:when=" +
        std::to_string(k) + " ./runnerctl " + args + " <" + Quote((tmp_ / "stdin").string()) +
        " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;  // ended by itself: no Kth rename
  };
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"auth set cut", "Cut-Secret-1\n"},
      {"auth off", ""},
      {"auth on", ""},
      {"ports --apache 8123", ""},
      {"db-password", "Cut-Db-7\n"},
      {"auth set quarno", "Cut-Secret-2\n"},
  };
  int cuts = 0;
  for (const auto& [args, input] : commands) {
    for (int k = 1; k < 40; ++k) {
      SCOPED_TRACE(args + " cut at rename " + std::to_string(k));
      const bool whole = cutAt(k, args, input);
      if (!whole) ++cuts;
      const RunResult next = Run("ports --auto off");
      ASSERT_EQ(next.code, 0) << next.out << next.err;
      const std::string settings = File("runner/config.user.json");
      const std::string account = settings.substr(settings.find("\"ApacheAuthAccount\":\"") + 21);
      const bool on = Contains(settings, "\"EnableApacheAuth\":true");
      EXPECT_EQ(Contains(File("htdocs/.qnaccess"), "Require valid-user"), on) << settings;
      EXPECT_EQ(File("apache/auth/.htaccess").empty(), !on);
      if (on) {
        EXPECT_EQ(File("apache/auth/.htaccess").rfind(account.substr(0, account.find('"')) + ":", 0), 0u);
      }
      EXPECT_TRUE(Contains(File("quarno/config/my.php"), "password = '" + File("mysql/server.pw") + "';") ||
                  Contains(File("quarno/config/my.php"), "password    = '" + File("mysql/server.pw") + "';"))
          << File("quarno/config/my.php") << " against " << File("mysql/server.pw");
      EXPECT_FALSE(Exists("runner/db-password.pending"));
      if (whole) break;
    }
  }
  EXPECT_GT(cuts, 10) << "every command was cut somewhere";
  // And each took once it ran whole.
  EXPECT_EQ(File("mysql/server.pw"), "Cut-Db-7");
  EXPECT_TRUE(Contains(File("runner/config.user.json"), "\"apache\":{\"port\":8123}"));
  EXPECT_EQ(File("apache/auth/.htaccess").rfind("quarno:", 0), 0u);
  std::cout << "cut points tried: " << cuts << "\n";
}

// runnerctl killed while the password tool writes the account for "auth on": the settings never say
// protected while the sites are open. A difference left between settings and files is said by a look,
// which changes nothing, and repaired by the next command that writes, which says so; where the
// settings say off beside files that protect, the protection stays.
TEST_F(CliTest, AKilledAuthOnNeverLeavesTheSitesOpenUnderProtection) {
  ASSERT_EQ(Run("auth off").code, 0);
  ASSERT_EQ(File("htdocs/.qnaccess"), "Require all granted\r\n");
  WriteFile(rt_ / "apache/kill.htpasswd", "");
  RunResult killed = Run("auth on");
  EXPECT_NE(killed.code, 0) << killed.out;
  EXPECT_FALSE(Exists("apache/kill.htpasswd")) << "the kill came";
  if (Contains(File("runner/config.user.json"), "\"EnableApacheAuth\":true")) {
    for (const char* file : {"htdocs/.qnaccess", "adminer/.qnaccess", "quarno/www/.qnaccess"}) {
      EXPECT_TRUE(Contains(File(file), "Require valid-user")) << file << " is open while the settings say on";
    }
  }
  RunResult shown = Run("auth");
  EXPECT_TRUE(Contains(shown.out, "\nauth.enabled: off\n")) << shown.out;
  ASSERT_EQ(Run("auth on").code, 0);
  EXPECT_TRUE(Contains(File("htdocs/.qnaccess"), "Require valid-user"));

  // A site opened behind the settings' back (a killed process of an earlier version did this).
  WriteFile(rt_ / "htdocs/.qnaccess", "Require all granted\r\n");
  RunResult looked = Run("auth");
  EXPECT_TRUE(Contains(
      looked.out,
      "\n访问验证已开启，但访问文件或密码文件与设置不一致，网站可能没有按设置要求登录。运行 runnerctl "
      "auth on 按设置重新生成。\n"))
      << looked.out;
  EXPECT_EQ(File("htdocs/.qnaccess"), "Require all granted\r\n") << "a look writes nothing";
  RunResult repaired = Run("stop");
  EXPECT_TRUE(Contains(repaired.out, "\n访问验证文件与设置不一致，已按设置重新生成。\n")) << repaired.out;
  EXPECT_TRUE(Contains(File("htdocs/.qnaccess"), "Require valid-user"));
  EXPECT_FALSE(Contains(Run("auth").out, "不一致")) << "said once, when it was so";

  // Protection turned off by a hand edit of the settings while the files protect: the next command
  // that writes keeps the sites protected and the settings say so again.
  std::string settings = File("runner/config.user.json");
  const std::string on = "\"EnableApacheAuth\":true";
  ASSERT_NE(settings.find(on), std::string::npos) << settings;
  settings.replace(settings.find(on), on.size(), "\"EnableApacheAuth\":false");
  WriteFile(rt_ / "runner/config.user.json", settings);
  const std::string account = File("apache/auth/.htaccess");
  RunResult kept = Run("stop");
  EXPECT_TRUE(Contains(
      kept.out, "\n访问验证设置为关闭，但访问文件仍要求登录：已保持访问验证开启。如要关闭，请再关闭一次。\n"))
      << kept.out;
  EXPECT_TRUE(Contains(File("runner/config.user.json"), on));
  EXPECT_TRUE(Contains(File("htdocs/.qnaccess"), "Require valid-user"));
  EXPECT_EQ(File("apache/auth/.htaccess"), account);
  EXPECT_TRUE(Contains(Run("auth").out, "\nauth.enabled: on\n"));
}

}  // namespace
