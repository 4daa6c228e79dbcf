// The core flows driving the real stack: Debian's Apache, MariaDB and PHP through the runtime's
// wrappers and the stand-ins of the Windows tools, in the runtime laid out by the layout script.
// Each test opens the runtime as the panel does (RunStartup) and brings the stack into the state it
// needs, so the tests do not depend on their order.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_order.h"
#include "core/access/access.h"
#include "core/base/lines.h"
#include "core/dbpassword/mysql_password.h"
#include "core/lifecycle/startup.h"
#include "core/links/links.h"
#include "core/maintenance/backup.h"
#include "core/maintenance/init_bat.h"
#include "core/maintenance/logs.h"
#include "core/ports/port_rewrite.h"
#include "core/ports/port_rules.h"
#include "core/services/service_control.h"
#include "core/services/service_query.h"
#include "core/start/run_state.h"
#include "core/start/start_stop.h"
#include "core/util/text.h"
#include "fakes.h"
#include "native_posix.h"
#include "platform/posix/posix_platform.h"
#include "registry.h"
#include "sys/base64.h"
#include "tcp_catcher.h"
#include "world.h"

namespace runner::integration {
namespace {

namespace fs = std::filesystem;
using runner::testing::Listener;
using runner::testing::RecordingConsole;
using runner::testing::RecordingPanel;
using runner::testing::RecordingShell;
using runner::testing::ScriptedPrompter;

// The panel on the real platform; only the person in front of it (prompter), the desktop (shell) and
// the window (message panel, console) are recorded.
struct Panel {
  explicit Panel(const World& world) : machine(world.root + "/rt", world.keys) {
    machine.Wire(ctx.sv);
    ctx.sv.prompter = &prompter;
    ctx.sv.shell = &shell;
    ctx.sv.panel = &panel;
    ctx.sv.console = &console;
    ctx.exePath = world.location + "runner-panel";
  }

  PosixMachine machine;
  ScriptedPrompter prompter;
  RecordingShell shell;
  RecordingPanel panel;
  RecordingConsole console;
  Context ctx;
};

struct HttpAnswer {
  int status = 0;
  std::string body;
};

// One GET over HTTP/1.0 to 127.0.0.1, with a basic-auth login when account is given.
HttpAnswer HttpGet(int port, const std::string& path, const std::string& account = {},
                   const std::string& password = {}) {
  HttpAnswer answer;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return answer;
  }
  std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
  if (!account.empty()) request += "Authorization: Basic " + Base64Encode(account + ":" + password) + "\r\n";
  request += "\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  if (reply.rfind("HTTP/1.", 0) == 0 && reply.size() > 12) answer.status = std::atoi(reply.c_str() + 9);
  std::size_t bodyStart = reply.find("\r\n\r\n");
  if (bodyStart != std::string::npos) answer.body = reply.substr(bodyStart + 4);
  return answer;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

class StackTest : public ::testing::Test {
 protected:
  const World& world() const { return TheWorld(); }

  void SetUp() override {
    ASSERT_FALSE(world().location.empty()) << "no runtime was laid out";
    panel_ = Open();
  }

  void TearDown() override {
    if (panel_) RunClose(panel_->ctx);  // the settings are saved as when the window closes
  }

  // Opens the runtime as the panel's window does at its creation.
  std::unique_ptr<Panel> Open() {
    auto panel = std::make_unique<Panel>(world());
    StartupOutcome outcome = RunStartup(panel->ctx);
    EXPECT_FALSE(outcome.quit);
    EXPECT_EQ(outcome.error, "");
    return panel;
  }

  Context& ctx() { return panel_->ctx; }
  ScriptedPrompter& prompter() { return panel_->prompter; }
  std::string PanelText() const { return panel_->panel.text; }
  std::string Path(const std::string& relative) const { return world().location + relative; }
  std::string Account() { return ctx().UserConfiguration.ApacheAuthAccount; }
  std::string Password() { return ctx().UserConfiguration.ApacheAuthPassword; }

  // A successful start ends with the offer to replace a weak database password; it is declined.
  bool Start() {
    const std::string current = GetMySqlPassword(ctx());
    if (IsWeakMySqlPassword(ctx(), current)) prompter().textAnswers.push_back(std::nullopt);
    return StartServers(ctx());
  }

  void EnsureRunning() {
    if (GetServiceStatus(ctx(), kApacheServiceName) == kStatusRunning &&
        GetServiceStatus(ctx(), kMysqlServiceName) == kStatusRunning) {
      return;
    }
    ASSERT_TRUE(Start()) << PanelText();
  }

  // The database client, run as the test's own: the password in a private option file.
  LaunchResult Sql(const std::string& user, const std::string& password, const std::string& statements) {
    const std::string options = world().root + "/client.cnf";
    std::string escaped;
    for (char c : password) {
      if (c == '\\' || c == '"') escaped += '\\';
      escaped += c;
    }
    WriteFileAtomic(options, "[client]\nuser=" + user + "\npassword=\"" + escaped + "\"\n");
    ::chmod(options.c_str(), 0600);
    PosixLauncher launcher;
    LaunchRequest request;
    request.commandLine = Path("mysql/bin/mysql") + " --defaults-extra-file=" + options +
                          " --host=127.0.0.1 --port=" + std::to_string(ctx().MysqlConfig.Port) +
                          " --batch --skip-column-names";
    request.input = statements;
    LaunchResult result = launcher.Run(request);
    fs::remove(options);
    return result;
  }

  // Where runnerctl finds the key of the settings' passwords: the one the panel of these tests uses.
  std::string RunnerctlKeys() {
    const std::string xdg = world().root + "/xdg-runnerctl";
    fs::create_directories(xdg);
    if (!fs::exists(xdg + "/runner")) fs::create_directory_symlink(world().keys, xdg + "/runner");
    return xdg;
  }

  // The world's runnerctl with these arguments, nothing on its standard input; its exit code and what
  // it printed.
  std::pair<int, std::string> Runnerctl(const std::string& args) {
    const std::string command = "cd " + world().location + " && XDG_CONFIG_HOME=" + RunnerctlKeys() +
                                " ./runnerctl " + args + " </dev/null 2>&1";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }

  std::string ScState(const std::string& name) {
    PosixLauncher launcher({Path("runner/bin")});
    return std::string(launcher.Run({"sc query " + name, "/", true, "", {}}).out.View());
  }

  std::unique_ptr<Panel> panel_;
};

TEST_F(StackTest, StartFromNothingInstallsAndRunsBothServicesFromThisRuntime) {
  UninstallServices(ctx());
  ASSERT_EQ(GetServiceStatus(ctx(), kApacheServiceName), kStatusFailed);
  ASSERT_EQ(GetServiceStatus(ctx(), kMysqlServiceName), kStatusFailed);
  panel_->panel.text.clear();

  ASSERT_TRUE(Start()) << PanelText();
  const std::string text = PanelText();
  EXPECT_TRUE(Contains(text, "正在安装服务：vavireri...成功安装服务。")) << text;
  EXPECT_TRUE(Contains(text, "正在安装服务：vozuzev...成功安装服务。")) << text;
  EXPECT_TRUE(Contains(text, "成功启动服务，端口号为：" + std::to_string(ctx().ApacheConfig.Port))) << text;
  EXPECT_TRUE(Contains(text, "成功启动服务，端口号为：" + std::to_string(ctx().MysqlConfig.Port))) << text;
  EXPECT_TRUE(Contains(text, "你也可以直接在浏览器访问：http://127.0.0.1:" +
                                 std::to_string(ctx().ApacheConfig.Port) + "/quarno/"))
      << text;
  EXPECT_TRUE(Contains(ScState(kApacheServiceName), "4  RUNNING"));
  EXPECT_TRUE(Contains(ScState(kMysqlServiceName), "4  RUNNING"));
  EXPECT_TRUE(checkSevicePath(ctx(), kApacheServiceName));
  EXPECT_TRUE(checkSevicePath(ctx(), kMysqlServiceName));
  ASSERT_EQ(prompter().inputs.size(), 1u) << "the offer to replace the default database password";
}

TEST_F(StackTest, EverySiteDemandsTheAccountAndTheProductReachesItsDatabase) {
  EnsureRunning();
  ASSERT_TRUE(ctx().UserConfiguration.EnableApacheAuth);
  const int port = ctx().ApacheConfig.Port;
  for (const char* site : {"/", "/adminer/", "/quarno/"}) {
    EXPECT_EQ(HttpGet(port, site).status, 401) << site;
    EXPECT_EQ(HttpGet(port, site, Account(), Password() + "x").status, 401) << site;
    EXPECT_EQ(HttpGet(port, site, Account(), Password()).status, 200) << site;
  }
  HttpAnswer product = HttpGet(port, "/quarno/", Account(), Password());
  EXPECT_TRUE(Contains(product.body, "DB OK")) << product.body;
  EXPECT_TRUE(Contains(HttpGet(port, "/adminer/", Account(), Password()).body, "Adminer"));
  EXPECT_EQ(HttpGet(port, "/quarno/.qnaccess", Account(), Password()).status, 403)
      << "access files stay private";
}

// As root the scan begins at 80; as an ordinary user at 1024, the first port such a user may bind.
TEST_F(StackTest, ABusyApachePortMovesApacheToAFreePortWhenAutomaticChangeIsOn) {
  EnsureRunning();
  ASSERT_TRUE(StopServers(ctx()));
  const int old = ctx().ApacheConfig.Port;
  // A listener of the test takes Apache's port.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(old));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  // The saved settings go back to the world's port even when the test fails half-way.
  struct RestoreSettings {
    Context& ctx;
    int port;
    ~RestoreSettings() {
      ctx.UserConfiguration.AutoChangePort = false;
      ctx.UserConfiguration.ApachePort = port;
    }
  } restore{ctx(), old};
  ctx().UserConfiguration.AutoChangePort = true;
  const bool started = Start();
  ::close(listener);
  ASSERT_TRUE(started) << PanelText();
  const int moved = ctx().ApacheConfig.Port;
  EXPECT_NE(moved, old);
  EXPECT_GE(moved, ::geteuid() == 0 ? 80 : 1024);
  EXPECT_EQ(ctx().UserConfiguration.ApachePort, moved);
  EXPECT_TRUE(Contains(PanelText(), "更换端口...")) << PanelText();
  EXPECT_TRUE(Contains(ReadText(Path("apache/conf/httpd.conf")),
                       "Listen 127.0.0.1:" + std::to_string(moved) + "\r\n"));
  EXPECT_EQ(HttpGet(moved, "/quarno/", Account(), Password()).status, 200);

  // Back to the world's high port, where the other tests expect Apache.
  ctx().UserConfiguration.AutoChangePort = false;
  ctx().UserConfiguration.ApachePort = old;
  ctx().ApacheConfig.Port = old;
  SetConfigPort(ctx(), kApacheServiceName);
  ASSERT_TRUE(RestartService(ctx(), kApacheServiceName, Attempt::First)) << PanelText();
  EXPECT_EQ(HttpGet(old, "/", Account(), Password()).status, 200);
}

TEST_F(StackTest, DatabasePasswordChangesToHostileValuesAndTheProductFollows) {
  EnsureRunning();
  if (GetMySqlPassword(ctx()) != kDefaultMysqlPassword) {
    ASSERT_TRUE(ChangeMySqlPassword(ctx(), kDefaultMysqlPassword));
  }
  // The default password is weak: the offer comes, with an 11-character suggestion; declined.
  const std::size_t offers = prompter().inputs.size();
  prompter().textAnswers.push_back(std::nullopt);
  EXPECT_FALSE(CheckWeakMySqlPassword(ctx()));
  ASSERT_EQ(prompter().inputs.size(), offers + 1);
  EXPECT_TRUE(Contains(prompter().inputs.back().prompt, "当前数据库密码太弱"));
  EXPECT_EQ(prompter().inputs.back().initial.size(), 11u);

  const std::string hostile = "it's a \\ \"q\" $HOME `id` 100%";
  ASSERT_TRUE(ChangeMySqlPassword(ctx(), hostile)) << PanelText();
  for (const char* user : {"root", "quarno"}) {
    LaunchResult login = Sql(user, hostile, "SELECT 'logged in';\n");
    EXPECT_EQ(login.exitCode, 0) << user << ": " << login.out << login.err;
    EXPECT_TRUE(Contains(login.out, "logged in")) << user;
    EXPECT_NE(Sql(user, kDefaultMysqlPassword, "SELECT 1;\n").exitCode, 0)
        << user << ": the old password is gone";
  }
  EXPECT_TRUE(Contains(ReadText(Path("quarno/config/my.php")),
                       "$config->db->password    = 'it\\'s a \\\\ \"q\" $HOME `id` 100%';\r\n"));
  EXPECT_EQ(GetMySqlPassword(ctx()), hostile);
  HttpAnswer product = HttpGet(ctx().ApacheConfig.Port, "/quarno/", Account(), Password());
  EXPECT_TRUE(Contains(product.body, "DB OK")) << product.body;

  // A strong password: no offer any more (the prompter fails the test on an unexpected box).
  EXPECT_FALSE(CheckWeakMySqlPassword(ctx()));
  EXPECT_EQ(prompter().inputs.size(), offers + 1);
}

// Every file a command puts in place survives a power cut, read from the order of the calls of
// runnerctl and of every program it starts (the password tool, the stand-ins of the service tools):
// its content flushed after it was last written, whoever wrote it, and its folder after the rename.
TEST_F(StackTest, EveryFileACommandPutsInPlaceIsFlushedAndSoIsItsFolder) {
  EnsureRunning();
  const std::string account = Account(), password = Password();
  const std::string xdg = RunnerctlKeys();
  const std::vector<std::string> ours = {"./runnerctl", world().location + "runnerctl",
                                         world().location + "runner/bin/"};
  const std::string settings = Path("runner/config.user.json"), passwords = Path("apache/auth/.htaccess"),
                    site = Path("htdocs/.qnaccess"), apacheRun = world().services + "/vavireri.run",
                    mysqlRun = world().services + "/vozuzev.run";
  const struct {
    std::vector<std::string> command;
    std::string input;
    std::vector<std::string> replaced;  // at least these, so the check cannot pass by seeing nothing
  } steps[] = {
      {{"runnerctl", "ports", "--auto", "on"}, "", {settings}},
      {{"runnerctl", "auth", "set", "traced"}, "Traced-Secret-1\n", {settings, passwords}},
      {{"runnerctl", "auth", "off"}, "", {settings, passwords, site}},
      {{"runnerctl", "auth", "on"}, "", {settings, passwords, site}},
      {{"runnerctl", "db-password"},
       "Traced-Db-Secret-9\n",
       {Path("runner/db-password.pending"), Path("quarno/config/my.php")}},
      {{"runnerctl", "stop"}, "", {apacheRun, mysqlRun}},
      {{"runnerctl", "--no", "start"}, "", {apacheRun, mysqlRun, settings}},
      // The world's settings back, for the other tests.
      {{"runnerctl", "ports", "--auto", "off"}, "", {settings}},
      {{"runnerctl", "auth", "set", account}, password + "\n", {settings, passwords}},
  };
  for (const auto& step : steps) {
    std::string named;
    for (const std::string& word : step.command) named += (named.empty() ? "" : " ") + word;
    const TracedRun run = RunTraced(world().location, step.command, step.input, {"XDG_CONFIG_HOME=" + xdg});
    ASSERT_EQ(run.error, "") << named << "\n" << run.output;
    EXPECT_EQ(run.exitCode, 0) << named << "\n" << run.output;
    const ReplaceReport report = CheckReplaces(run.trace, ours);
    for (const std::string& file : step.replaced) {
      EXPECT_NE(std::find(report.replaced.begin(), report.replaced.end(), file), report.replaced.end())
          << named << " did not replace " << file;
    }
    std::string faults;
    for (const std::string& fault : report.faults) faults += "\n  " + fault;
    EXPECT_EQ(faults, "") << named;
  }
  EXPECT_EQ(GetServiceStatus(ctx(), kMysqlServiceName), kStatusRunning);
  const bool restored = ChangeMySqlPassword(ctx(), kDefaultMysqlPassword);
  ASSERT_TRUE(restored) << PanelText() << (prompter().messages.empty() ? "" : prompter().messages.back());
}

// Protection turned off in the settings behind the files' back (a hand edit, a killed "auth off"): a
// look says so and opens nothing, and the next command that writes keeps every site demanding the
// account, with the settings saying on again.
TEST_F(StackTest, ALookNeverOpensTheSitesWhenTheSettingsSayOff) {
  EnsureRunning();
  const int port = ctx().ApacheConfig.Port;
  std::string settings = ReadText(Path("runner/config.user.json"));
  const std::string on = "\"EnableApacheAuth\":true";
  ASSERT_NE(settings.find(on), std::string::npos) << settings;
  settings.replace(settings.find(on), on.size(), "\"EnableApacheAuth\":false");
  WriteFileAtomic(Path("runner/config.user.json"), settings);
  const auto protectedSites = [&](const std::string& when) {
    for (const char* site : {"/", "/adminer/", "/quarno/"}) {
      EXPECT_EQ(HttpGet(port, site).status, 401) << when << ": " << site;
      EXPECT_EQ(HttpGet(port, site, Account(), Password()).status, 200) << when << ": " << site;
    }
  };

  const auto [looked, said] = Runnerctl("status");
  EXPECT_EQ(looked, 0) << said;
  EXPECT_TRUE(Contains(said, "访问验证设置为关闭，但访问文件仍要求登录。")) << said;
  EXPECT_EQ(ReadText(Path("runner/config.user.json")), settings) << "a look writes nothing";
  protectedSites("after the look");

  const auto [wrote, settled] = Runnerctl("ports --auto off");
  EXPECT_EQ(wrote, 0) << settled;
  EXPECT_TRUE(Contains(settled, "已保持访问验证开启")) << settled;
  EXPECT_TRUE(Contains(ReadText(Path("runner/config.user.json")), on));
  protectedSites("after the next write");
}

// MySQL stopped behind the back of everything but the service manager, Apache running: runnerctl's
// close says that Apache keeps running, not "the services".
TEST_F(StackTest, TheCloseNamesTheOneServerThatKeepsRunning) {
  EnsureRunning();
  PosixLauncher launcher({Path("runner/bin")});
  ASSERT_EQ(launcher.Run({"net stop " + std::string(kMysqlServiceName), "/", true, "", {}}).exitCode, 0);
  const auto [code, out] = Runnerctl("status");
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(Contains(out, "\nmysql.status: stopped\n")) << out;
  EXPECT_TRUE(Contains(out, "\nApache 会在后台继续运行（MySQL 没有运行），要停止它请运行 runnerctl stop。\n"))
      << out;
  EXPECT_FALSE(Contains(out, "服务会在后台继续运行")) << out;
}

TEST_F(StackTest, ProtectionOffLetsEveryoneInAndEmptiesThePasswordFile) {
  EnsureRunning();
  const int port = ctx().ApacheConfig.Port;
  SetApacheAuthEnabled(ctx(), false);
  EXPECT_EQ(fs::file_size(Path("apache/auth/.htaccess")), 0u);
  for (const char* site : {"/", "/adminer/", "/quarno/"}) EXPECT_EQ(HttpGet(port, site).status, 200) << site;

  SetApacheAuthEnabled(ctx(), true);
  EXPECT_TRUE(Contains(ReadText(Path("apache/auth/.htaccess")), Account() + ":"));
  EXPECT_EQ(HttpGet(port, "/quarno/").status, 401);
  EXPECT_EQ(HttpGet(port, "/quarno/", Account(), Password()).status, 200);
}

TEST_F(StackTest, BackupSavesTheDatabaseAndTheFilesInTheMonthsFolder) {
  EnsureRunning();
  ASSERT_EQ(ctx().ApacheConfig.Status, kStatusRunning);
  prompter().yesNoAnswers.push_back(false);  // do not open the folder
  ASSERT_TRUE(BackupMenu(ctx())) << PanelText();
  EXPECT_TRUE(Contains(PanelText(), "正在备份......Database 备份成功。  Files 备份成功。  ")) << PanelText();
  const std::string folder = BackupFolder(ctx());
  ASSERT_EQ(prompter().questions.size(), 1u);
  EXPECT_TRUE(Contains(prompter().questions[0], folder));

  bool dump = false;
  bool archive = false;
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
    if (name.find("quarno-db-") == 0 && Contains(ReadText(item.path().string()), "CREATE DATABASE"))
      dump = true;
    if (name.find("quarno-files-") == 0 && fs::file_size(item.path()) > 0) archive = true;
  }
  EXPECT_TRUE(dump) << "a database dump in " << folder;
  EXPECT_TRUE(archive) << "an archive of the product's files in " << folder;
}

// Serving this machine only, Apache listens on loopback alone: that is the address that answers.
TEST_F(StackTest, ScriptGenerationWritesScriptsWithTheLoopbackAddressWhenServingThisMachineOnly) {
  const std::string address = "http://127.0.0.1:" + std::to_string(ctx().ApacheConfig.Port) + "/quarno/";
  ASSERT_TRUE(InitBat(ctx()));
  const std::string start = ReadText(Path("quarno/bin/start.sh"));
  EXPECT_TRUE(Contains(start, "ADDRESS=\"" + address + "\"")) << start;
  EXPECT_TRUE(Contains(start, "PHP=\"" + Path("php/php") + "\"")) << start;
  EXPECT_TRUE(fs::exists(Path("quarno/bin/stop.sh")));
}

TEST_F(StackTest, StartupWithTheStackRunningShowsTheRunningState) {
  EnsureRunning();
  RunClose(ctx());
  panel_.reset();
  auto again = std::make_unique<Panel>(world());
  StartupOutcome outcome = RunStartup(again->ctx);
  EXPECT_EQ(outcome.error, "");
  EXPECT_TRUE(outcome.running);
  EXPECT_TRUE(outcome.backupEnabled);
  EXPECT_TRUE(outcome.initBatEnabled);
  EXPECT_TRUE(Contains(again->panel.text, "apache版本：Server version: Apache/2.4")) << again->panel.text;
  RunClose(again->ctx);
}

// Ports saved while the stack runs wait for its next start. A reopen shows the ports the servers
// listen on, with the saved ones pending, visits the running Apache, and keeps the product on the
// port its database listens on.
TEST_F(StackTest, AReopenWhileRunningShowsThePortsInUseAndTheSavedOnesAsPending) {
  EnsureRunning();
  const int apache = ctx().ApacheConfig.Port;
  const int mysql = ctx().MysqlConfig.Port;
  int nextApache = runner::testing::FreeLoopbackPort();
  int nextMysql = runner::testing::FreeLoopbackPort();
  while (nextMysql == nextApache) nextMysql = runner::testing::FreeLoopbackPort();
  // The saved ports go back to the world's even when the test fails half-way.
  struct Restore {
    std::function<void()> back;
    ~Restore() { back(); }
  } restore{[this, apache, mysql] {
    ApplyPorts(ctx(), {{{ServerRole::Apache, {"--apache", std::to_string(apache)}},
                        {ServerRole::Mysql, {"--mysql", std::to_string(mysql)}}},
                       std::nullopt});
  }};
  const PortsApplied applied =
      ApplyPorts(ctx(), {{{ServerRole::Apache, {"--apache", std::to_string(nextApache)}},
                          {ServerRole::Mysql, {"--mysql", std::to_string(nextMysql)}}},
                         std::nullopt});
  ASSERT_TRUE(applied.saved) << applied.refusal;
  RunClose(ctx());
  panel_ = Open();

  EXPECT_EQ(ctx().ApacheConfig.Port, apache);
  EXPECT_EQ(ctx().MysqlConfig.Port, mysql);
  EXPECT_TRUE(Contains(ProductAddress(ctx()), "127.0.0.1:" + std::to_string(apache) + "/"))
      << ProductAddress(ctx());
  EXPECT_EQ(ComputeStatusView(ctx()).Of(ServerRole::Apache).line,
            "Apache（" + std::to_string(apache) + "→" + std::to_string(nextApache) + "）：运行中");
  EXPECT_EQ(PendingPort(ctx(), ServerRole::Mysql), nextMysql);
  EXPECT_TRUE(
      Contains(ReadText(Path("apache/conf/httpd.conf")), "Listen 127.0.0.1:" + std::to_string(apache)));
  HttpAnswer product = HttpGet(apache, "/quarno/", Account(), Password());
  EXPECT_EQ(product.status, 200);
  EXPECT_TRUE(Contains(product.body, "DB OK")) << product.body;
}

// An open panel sees at its next look what another process did behind it: a stop, then a start.
TEST_F(StackTest, AnOpenPanelSeesAStopAndAStartMadeBehindIt) {
  EnsureRunning();
  RereadRunState(ctx());
  ASSERT_EQ(ctx().run.state, RunState::Running);
  const std::string apache = std::to_string(ctx().ApacheConfig.Port);

  std::unique_ptr<Panel> other = Open();
  ASSERT_TRUE(StopServers(other->ctx)) << other->panel.text;
  RunClose(other->ctx);
  EXPECT_TRUE(RereadRunState(ctx()));
  EXPECT_EQ(ctx().run.state, RunState::Stopped);
  EXPECT_EQ(ComputeStatusView(ctx()).Of(ServerRole::Apache).line, "Apache（" + apache + "）：已停止");
  EXPECT_EQ(ComputeStatusView(ctx()).address, "");
  EXPECT_FALSE(CurrentButtons(ctx()).visitEnabled);
  EXPECT_FALSE(RereadRunState(ctx())) << "nothing changed since";

  other = Open();
  const std::string current = GetMySqlPassword(other->ctx);
  if (current.empty() || current == kDefaultMysqlPassword)
    other->prompter.textAnswers.push_back(std::nullopt);
  ASSERT_TRUE(StartServers(other->ctx)) << other->panel.text;
  RunClose(other->ctx);
  EXPECT_TRUE(RereadRunState(ctx()));
  EXPECT_EQ(ctx().run.state, RunState::Running);
  EXPECT_TRUE(CurrentButtons(ctx()).visitEnabled);
}

// The port dialog's checks on the real machine: one port for both servers is refused, and a port a
// program of the test listens on is named with the program before it is saved.
TEST_F(StackTest, ThePortChoiceNamesTheProgramThatHoldsAPort) {
  Listener listener;
  ASSERT_TRUE(listener.ok());
  const std::string held = std::to_string(listener.port());

  const PortCheck check = CheckPorts(ctx(), {{{ServerRole::Apache, {"--apache", held}}}, std::nullopt});
  listener.Close();
  EXPECT_EQ(check.refusal, "");
  ASSERT_EQ(check.held.size(), 1u);
  std::string name = ReadText("/proc/self/comm");
  name.erase(name.find_last_not_of('\n') + 1);
  EXPECT_EQ(check.held[0],
            "端口 " + held + " 已被程序 " + name + "（进程号 " + std::to_string(::getpid()) + "）占用。");
  const std::string both = std::to_string(ctx().UserConfiguration.MysqlPort);
  EXPECT_TRUE(Contains(CheckPorts(ctx(), {{{ServerRole::Apache, {"--apache", both}}}, std::nullopt}).refusal,
                       "不能使用同一个端口 " + both));
}

TEST_F(StackTest, StopClosesThePortsAndTheDatabaseShutsDownCleanly) {
  EnsureRunning();
  const std::string log = Path("mysql/mysql_error.log");
  const std::size_t before = ReadText(log).size();
  ASSERT_TRUE(StopServers(ctx())) << PanelText();
  EXPECT_EQ(GetServiceStatus(ctx(), kApacheServiceName), kStatusStopped);
  EXPECT_EQ(GetServiceStatus(ctx(), kMysqlServiceName), kStatusStopped);
  PosixPortProber prober;
  EXPECT_EQ(prober.Connect(ctx().ApacheConfig.Port), ProbeResult::Refused);
  EXPECT_EQ(prober.Connect(ctx().MysqlConfig.Port), ProbeResult::Refused);
  const std::string shutdown = ReadText(log).substr(before);
  EXPECT_TRUE(Contains(shutdown, "Shutdown complete")) << shutdown;
}

// Killed with SIGKILL, each server comes back: its service is installed with the service manager's
// restart on failure, and the stand-ins' supervisor starts it again after the first action's delay,
// with a line in the service's log. A killed Apache's workers, which keep its port, are ended first.
// The panel's status then reads running, and the server answers. After a stop nothing comes back.
TEST_F(StackTest, AServerKilledWithSigkillComesBackAndAStoppedOneStaysStopped) {
  const standins::Registry registry(world().services);
  EnsureRunning();
  for (const char* name : {kApacheServiceName, kMysqlServiceName}) {
    SCOPED_TRACE(name);
    PosixLauncher tools({Path("runner/bin")});
    const std::string failure(tools.Run({"sc qfailure " + std::string(name), "/", true, "", {}}).out.View());
    ASSERT_TRUE(Contains(failure, "RESTART -- Delay = 2000 milliseconds.")) << failure;
    const std::optional<standins::RunRecord> run = registry.ReadRun(name);
    ASSERT_TRUE(run.has_value());
    const std::vector<pid_t> killedRun = standins::MarkedProcesses(registry.Marker(name));
    const std::size_t logFrom = ReadText(registry.LogPath(name)).size();
    ASSERT_EQ(::kill(run->service.pid, SIGKILL), 0);

    // Back within seconds: the delay, then the server's own start (MariaDB recovers its files first).
    std::optional<standins::RunRecord> now;
    for (int i = 0; i < 600; ++i) {
      now = registry.ReadRun(name);
      if (now && now->service.pid != run->service.pid &&
          registry.StateOf(name) == standins::ServiceState::Running)
        break;
      ::usleep(50000);
    }
    ASSERT_EQ(registry.StateOf(name), standins::ServiceState::Running)
        << ReadText(registry.LogPath(name)).substr(logFrom);
    EXPECT_EQ(GetServiceStatus(ctx(), name), kStatusRunning);
    const StatusView status = ComputeStatusView(ctx());
    EXPECT_TRUE(Contains(
        status.Of(name == std::string(kApacheServiceName) ? ServerRole::Apache : ServerRole::Mysql).line,
        "运行中"));
    const std::string log = ReadText(registry.LogPath(name)).substr(logFrom);
    EXPECT_TRUE(Contains(log,
                         ": its process was ended by signal 9 without a stop (failure 1 in a row); it is "
                         "started again in 2000 ms\n"))
        << log;
    EXPECT_TRUE(Contains(log, ": started again (process " + std::to_string(now->service.pid) + ")")) << log;
    std::cout << "[ log of " << name << " ]\n" << log;
    const std::vector<pid_t> after = standins::MarkedProcesses(registry.Marker(name));
    for (pid_t pid : killedRun) {
      EXPECT_EQ(std::count(after.begin(), after.end(), pid), 0) << pid << " of the killed run still runs";
    }
  }
  EXPECT_EQ(HttpGet(ctx().ApacheConfig.Port, "/quarno/", Account(), Password()).status, 200);
  EXPECT_EQ(Sql("root", GetMySqlPassword(ctx()), "SELECT 1;\n").exitCode, 0);

  ASSERT_TRUE(StopServers(ctx())) << PanelText();
  ::sleep(3);  // longer than the restart's delay
  for (const char* name : {kApacheServiceName, kMysqlServiceName}) {
    EXPECT_EQ(GetServiceStatus(ctx(), name), kStatusStopped) << name;
    EXPECT_TRUE(standins::MarkedProcesses(registry.Marker(name)).empty()) << name;
  }
}

// MariaDB made slow on purpose (its registered command line sleeps first): its service runs, but
// nothing answers at its port when the wait ends. The start says so, with its log, and gives up; no
// line and no state calls it started or running.
TEST_F(StackTest, ADatabaseThatHasNotAnsweredWhenTheWaitEndsIsReportedNotStarted) {
  EnsureRunning();
  standins::Registry registry(world().services);
  std::optional<standins::ServiceEntry> entry = registry.Find(kMysqlServiceName);
  ASSERT_TRUE(entry.has_value());
  const standins::ServiceEntry original = *entry;
  const std::string slow = world().root + "/slow-start.sh";
  WriteFileAtomic(slow, "#!/bin/sh\nsleep 100\nexec \"$@\"\n");
  ASSERT_EQ(::chmod(slow.c_str(), 0755), 0);
  entry->binPath = slow + " " + original.binPath;
  registry.Write(*entry);
  // The stand-in's net start gives up waiting for a socket after 2 s instead of 30 s.
  ::setenv("RUNNER_SERVICE_START_TIMEOUT_MS", "2000", 1);
  struct Restore {
    ~Restore() {
      ::unsetenv("RUNNER_SERVICE_START_TIMEOUT_MS");
      registry.Write(original);
    }
    standins::Registry& registry;
    const standins::ServiceEntry& original;
  } restore{registry, original};
  panel_->panel.text.clear();

  EXPECT_FALSE(StartServers(ctx()));

  const std::string port = std::to_string(ctx().MysqlConfig.Port);
  const std::string text = PanelText();
  EXPECT_TRUE(Contains(text, "MySQL 在端口 " + port + " 上 ")) << text;
  EXPECT_TRUE(Contains(text, "秒内没有应答，可能仍在启动：请查看它的日志 " + Path("mysql/mysql_error.log")))
      << text;
  EXPECT_FALSE(Contains(text, "成功启动服务，端口号为：" + port)) << text;
  EXPECT_FALSE(Contains(text, "正在运行")) << text;
  EXPECT_TRUE(Contains(text, "启动失败，原因见上。")) << text;
  const StatusView status = ComputeStatusView(ctx());
  EXPECT_FALSE(Contains(status.Of(ServerRole::Mysql).line, "运行中")) << status.Of(ServerRole::Mysql).line;
  EXPECT_TRUE(Contains(status.Of(ServerRole::Mysql).line, "启动失败")) << status.Of(ServerRole::Mysql).line;

  // Nor does a look afterwards take it for running: this panel's own, and a fresh process's, which
  // never saw the start and asks the server itself.
  RereadRunState(ctx());
  const std::string looked = ComputeStatusView(ctx()).Of(ServerRole::Mysql).line;
  EXPECT_TRUE(Contains(looked, "启动失败")) << looked;
  EXPECT_EQ(ctx().run.state, RunState::Stopped);
  const auto [code, said] = Runnerctl("status");
  EXPECT_EQ(code, 0) << said;
  EXPECT_TRUE(Contains(said, "\nmysql.status: failed to start\n")) << said;
  EXPECT_TRUE(Contains(said, "\napache.status: running\n")) << said;

  // The slow server is still "starting"; a stop ends it.
  EXPECT_TRUE(StopServers(ctx())) << PanelText();
  EXPECT_TRUE(standins::MarkedProcesses(registry.Marker(kMysqlServiceName)).empty());
}

// Run by root with a TMPDIR only root may write (what libpam-tmpdir sets up), the stack still starts:
// the servers get an environment of their own, not the caller's, and MariaDB runs as mysql.
TEST_F(StackTest, ACallersTemporaryFolderOnlyRootMayWriteKeepsNoServerFromStarting) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root hands the database server to another account";
  ASSERT_TRUE(StopServers(ctx())) << PanelText();
  const std::string closed = world().root + "/root-only-tmp";
  fs::create_directories(closed);
  fs::permissions(closed, fs::perms::owner_all);
  const std::optional<std::string> saved = runner::testing::SetTemporaryFolder(closed);
  const bool started = Start();
  runner::testing::SetTemporaryFolder(saved);
  ASSERT_TRUE(started) << PanelText() << ReadText(Path("mysql/mysql_error.log"));
  EXPECT_EQ(HttpGet(ctx().ApacheConfig.Port, "/quarno/", Account(), Password()).status, 200);
  fs::remove_all(closed);
}

// PHP keeps its temporary files (sessions, uploads, Adminer's login throttle, which takes
// upload_tmp_dir first) in the runtime's own folder, not in the machine's, which every runtime shares,
// and may write there.
TEST_F(StackTest, PhpKeepsItsTemporaryFilesInTheRuntimesOwnFolder) {
  EnsureRunning();
  const std::string probe = Path("htdocs/temporary_folder_probe.php");
  WriteFileAtomic(probe,
                  "<?php echo sys_get_temp_dir(), '|', ini_get('upload_tmp_dir'), '|', session_save_path(), "
                  "'|', is_writable(sys_get_temp_dir()) ? 'writable' : 'closed';");
  ::chmod(probe.c_str(), 0644);
  const HttpAnswer answer =
      HttpGet(ctx().ApacheConfig.Port, "/temporary_folder_probe.php", Account(), Password());
  fs::remove(probe);
  const std::string own = Path("php/tmp");
  EXPECT_EQ(answer.body, own + "|" + own + "|" + own + "|writable");
}

// Started by root, the database server runs as the database's system account, which owns its data.
TEST_F(StackTest, TheDatabaseServerRunsAsTheDatabaseAccountWhenStartedByRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root hands the server to another account";
  EnsureRunning();
  const struct passwd* account = ::getpwnam("mysql");
  ASSERT_NE(account, nullptr);
  std::optional<standins::RunRecord> run = standins::Registry(world().services).ReadRun(kMysqlServiceName);
  ASSERT_TRUE(run.has_value());
  struct stat process {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(run->service.pid)).c_str(), &process), 0);
  EXPECT_EQ(process.st_uid, account->pw_uid);
  for (const char* owned : {"mysql/data", "mysql/data/mysql", "mysql/run/mysqld.sock"}) {
    struct stat st {};
    ASSERT_EQ(::stat(Path(owned).c_str(), &st), 0) << owned;
    EXPECT_EQ(st.st_uid, account->pw_uid) << owned;
  }
  struct stat bin {};
  ASSERT_EQ(::stat(Path("mysql/bin/mysqld").c_str(), &bin), 0);
  EXPECT_EQ(bin.st_uid, 0u) << "its own programs stay root's";
}

TEST_F(StackTest, RemovalDeletesBothServices) {
  EnsureRunning();
  UninstallServices(ctx());
  EXPECT_TRUE(Contains(PanelText(), "正在卸载服务：vavireri...成功卸载。")) << PanelText();
  EXPECT_TRUE(Contains(PanelText(), "正在卸载服务：vozuzev...成功卸载。")) << PanelText();
  for (const char* name : {kApacheServiceName, kMysqlServiceName}) {
    EXPECT_TRUE(Contains(ScState(name), "FAILED 1060")) << name;
    EXPECT_EQ(GetServiceStatus(ctx(), name), kStatusFailed);
  }
}

TEST_F(StackTest, ARuntimeFolderWithABlankOrAHyphenIsRefused) {
  const std::string refusal =
      "无法安装启动服务，因为当前程序所在路径包含中文等特殊字符。程序所在路径必须仅包含数字、大小写字母或下划"
      "线，请修改"
      "路径后重试。";
  for (const std::string name : {"bad-dir", "bad dir"}) {
    const std::string target = world().root + "/" + name;
    PosixLauncher launcher;
    LaunchResult layout = launcher.Run({std::string(RUNNER_SOURCE_DIR) + "/scripts/layout-runtime.sh " +
                                            QuoteWindowsArg(target) + " --build " + RUNNER_BUILD_DIR,
                                        "/",
                                        true,
                                        "",
                                        {}});
    EXPECT_NE(layout.exitCode, 0) << name;
    EXPECT_TRUE(Contains(layout.err, refusal)) << layout.err;
    EXPECT_FALSE(fs::exists(target)) << name;

    // The panel in such a folder refuses at start-up, before it touches anything.
    fs::create_directories(target + "/runner");
    fs::copy(Path("runner/languages"), target + "/runner/languages", fs::copy_options::recursive);
    Panel panel(world());
    panel.ctx.exePath = target + "/runner-panel";
    EXPECT_TRUE(RunStartup(panel.ctx).quit) << name;
    ASSERT_EQ(panel.prompter.messages.size(), 1u);
    EXPECT_EQ(panel.prompter.messages[0], refusal);
    fs::remove_all(target);
  }
}

// The layout gives a runtime its ports: a new one gets a settings file with them alone, one laid out
// again keeps every other member of its file, and a wrong port is named and changes nothing.
TEST_F(StackTest, TheLayoutWritesThePortsAloneIntoTheSettings) {
  const std::string target = world().root + "/ports_layout";
  const std::string settings = target + "/runner/config.user.json";
  const auto layOut = [&](const std::string& ports) {
    PosixLauncher launcher;
    return launcher.Run({std::string(RUNNER_SOURCE_DIR) + "/scripts/layout-runtime.sh " + target +
                             " --build " + RUNNER_BUILD_DIR + ports,
                         "/",
                         true,
                         "",
                         {}});
  };
  const LaunchResult fresh = layOut(" --apache-port 21080 --mysql-port 21306");
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_EQ(ReadText(settings), R"({"apache":{"port":21080},"mysql":{"port":21306}})");

  // As the panel leaves it, with a member that is an empty object.
  ASSERT_TRUE(WriteFileAtomic(settings, R"({"LastRunTime":46371.4375,"language":"en","apache":{"port":21080,)"
                                        R"("opts":{}},"mysql":{"port":21306},"ApacheAuthAccount":"me"})"));
  const LaunchResult again = layOut(" --apache-port 21081");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const std::string kept = R"({"LastRunTime":46371.4375,"language":"en","apache":{"port":21081,"opts":{}},)"
                           R"("mysql":{"port":21306},"ApacheAuthAccount":"me"})";
  EXPECT_EQ(ReadText(settings), kept);

  for (const auto& [ports, named] :
       {std::pair{" --apache-port 0", "\"0\""},
        std::pair{" --apache-port 21090 --mysql-port 21090", "the same port 21090"}}) {
    const LaunchResult refused = layOut(ports);
    EXPECT_NE(refused.exitCode, 0) << ports;
    EXPECT_TRUE(Contains(refused.err, named)) << ports << ": " << refused.err;
    EXPECT_EQ(ReadText(settings), kept) << ports;
  }
  fs::remove_all(target);
}

// A third server added to the table by the test alone, a tiny TCP server registered with the
// stand-ins, starts after Apache and MySQL, moves off its busy port, shows and stops through the same
// rules as they do.
TEST_F(StackTest, AThirdServerInTheTableStartsMovesOffABusyPortShowsAndStops) {
  testing::TcpCatcher catcher;
  catcher.location = world().location;
  catcher.WriteFiles();
  Listener taken;  // another program on its saved port
  ASSERT_TRUE(taken.ok());
  catcher.savedPort = catcher.record.Port = taken.port();
  ctx().servers.push_back(catcher.Entry());
  struct Restore {
    Context& ctx;
    ~Restore() {
      UninstallService(ctx, testing::kCatcherService);
      ctx.servers.pop_back();
      ctx.UserConfiguration.AutoChangePort = false;
    }
  } restore{ctx()};
  ctx().UserConfiguration.AutoChangePort = true;
  if (IsWeakMySqlPassword(ctx(), GetMySqlPassword(ctx()))) prompter().textAnswers.push_back(std::nullopt);
  panel_->panel.text.clear();

  ASSERT_EQ(RunClicked(ctx()), RunState::Running) << PanelText();
  const std::string text = PanelText();
  const int port = catcher.record.Port;
  EXPECT_NE(port, taken.port());
  EXPECT_EQ(catcher.savedPort, port);
  EXPECT_TRUE(Contains(text, "正在安装服务：runner-catcher...成功安装服务。")) << text;
  EXPECT_TRUE(
      Contains(text, "正在启动服务：runner-catcher(P" + std::to_string(taken.port()) + ")...已更换端口..."))
      << text;
  EXPECT_LT(text.find("成功启动服务，端口号为：" + std::to_string(ctx().MysqlConfig.Port)),
            text.find("成功启动服务，端口号为：" + std::to_string(port)))
      << text;
  EXPECT_EQ(ReadText(catcher.ConfFile()), "port=" + std::to_string(port) + "\r\n");
  PosixPortProber prober;
  EXPECT_EQ(prober.Connect(port), ProbeResult::Accepted);
  EXPECT_TRUE(Contains(ReadText(catcher.Log()), "listening on port " + std::to_string(port)));
  EXPECT_EQ(ComputeStatusView(ctx()).Of(testing::kCatcherRole).line,
            "Catcher（" + std::to_string(port) + "）：运行中");

  ASSERT_EQ(StopClicked(ctx()), RunState::Stopped) << PanelText();
  EXPECT_FALSE(AnyServiceRunning(ctx()));
  EXPECT_EQ(prober.Connect(port), ProbeResult::Refused);
  EXPECT_EQ(ComputeStatusView(ctx()).Of(testing::kCatcherRole).line,
            "Catcher（" + std::to_string(port) + "）：已停止");
}

// --- real PHP applications on the runtime ------------------------------------------------------------

// A file of a site (htdocs/...), readable by the web server's workers.
void WriteSiteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(WriteFileAtomic(path, content)) << path;
  ::chmod(path.c_str(), 0644);
}

class ApplicationTest : public StackTest {
 protected:
  void TearDown() override {
    for (const std::string& site : sites_) fs::remove_all(Path("htdocs/" + site));
    if (!ctx().UserConfiguration.EnableApacheAuth) SetApacheAuthEnabled(ctx(), true);
    StackTest::TearDown();
  }

  // A folder of htdocs that the test removes at its end.
  std::string Site(const std::string& name) {
    sites_.push_back(name);
    return Path("htdocs/" + name + "/");
  }

  HttpAnswer Get(const std::string& path, bool withAccount = true) {
    return withAccount ? HttpGet(ctx().ApacheConfig.Port, path, Account(), Password())
                       : HttpGet(ctx().ApacheConfig.Port, path);
  }

  std::vector<std::string> sites_;
};

// Another MariaDB on the machine, started with the defaults (its temporary folder the machine's), clears
// the temporary tables it finds there at its start. The runtime's server keeps its own elsewhere: its
// session's temporary table and the on-disk temporary tables of a GROUP BY over LONGTEXT outlive the
// other server's start, and the server goes on answering.
TEST_F(ApplicationTest, AnotherMariadbStartingLeavesTheDatabasesTemporaryTablesAlone) {
  EnsureRunning();
  const std::string other = world().root + "/other_mariadb";
  const std::string asRoot = ::geteuid() == 0 ? " --user=root" : "";
  const std::string otherScript = world().root + "/other_mariadb.sh";
  // Installed and started as a second server of the machine would be; stopped once it has answered
  // (it clears its temporary folder before it answers).
  ASSERT_TRUE(WriteFileAtomic(otherScript, "set -e\nunset TMPDIR\nother=" + other + "\nas_root='" + asRoot +
                                               "'\n" +
                                               R"SH(rm -rf "$other"; mkdir -p "$other"
mariadb-install-db --no-defaults --datadir="$other/data" $as_root --auth-root-authentication-method=normal \
  --skip-test-db >"$other/install.log" 2>&1
/usr/sbin/mariadbd --no-defaults --datadir="$other/data" --socket="$other/s" --pid-file="$other/pid" \
  --skip-networking $as_root >"$other/server.log" 2>&1 &
admin="mariadb-admin --no-defaults --socket=$other/s -uroot"
for i in $(seq 1 300); do $admin ping >/dev/null 2>&1 && break; sleep 0.1; done
$admin shutdown
wait $!
)SH"));
  const std::string script = world().root + "/temporary_tables.php";
  ASSERT_TRUE(WriteFileAtomic(script, R"PHP(<?php
mysqli_report(MYSQLI_REPORT_ERROR | MYSQLI_REPORT_STRICT);
set_exception_handler(function ($e) { echo 'error: ', $e->getMessage(), "\n"; });
$db = new mysqli('127.0.0.1', 'root', getenv('DB_PASSWORD'), 'quarno', (int)getenv('DB_PORT'));
$db->query("CREATE TEMPORARY TABLE kept (id INT, body LONGTEXT) ENGINE=Aria");
$db->query("INSERT INTO kept SELECT seq, REPEAT(CHAR(65 + seq % 26), 5000) FROM seq_1_to_2000");
// An internal temporary table on disk, as a GROUP BY over LONGTEXT makes, held open by a cursor.
$grouped = $db->query("SELECT body, COUNT(*) FROM kept GROUP BY body", MYSQLI_USE_RESULT);
$grouped->fetch_row();
system('sh ' . getenv('OTHER_SERVER'), $code);
echo "other server: $code\n";
while ($grouped->fetch_row()) {}
$grouped->free();
echo "kept: ", $db->query("SELECT COUNT(*) FROM kept")->fetch_row()[0], "\n";
echo "groups: ", $db->query("SELECT COUNT(*) FROM (SELECT body FROM kept GROUP BY body) g")->fetch_row()[0], "\n";
$db->query("DROP TEMPORARY TABLE kept");
$again = new mysqli('127.0.0.1', 'root', getenv('DB_PASSWORD'), 'quarno', (int)getenv('DB_PORT'));
echo "answers: ", $again->query("SELECT 1")->fetch_row()[0], "\n";
)PHP"));
  PosixLauncher launcher;
  LaunchRequest request;
  request.commandLine = "/usr/bin/env DB_PASSWORD=" + QuoteWindowsArg(GetMySqlPassword(ctx())) +
                        " DB_PORT=" + std::to_string(ctx().MysqlConfig.Port) +
                        " OTHER_SERVER=" + otherScript + " " + Path("php/php") + " " + script;
  request.workingDirectory = "/";
  const LaunchResult run = launcher.Run(request);
  const std::string out(run.out.View());
  EXPECT_EQ(out, "other server: 0\nkept: 2000\ngroups: 26\nanswers: 1\n")
      << run.err << ReadText(other + "/server.log") << ReadText(Path("mysql/mysql_error.log"));
  fs::remove_all(other);
}

// An application's own .htaccess counts (rewrite rules, deny rules, options), but none lifts the
// account: whatever grant a folder's access file makes, the site still demands the account.
TEST_F(ApplicationTest, ApplicationsAccessFilesCountButNoneLiftsTheAccount) {
  EnsureRunning();
  const std::string app = Site("it_app");
  WriteSiteFile(
      app + ".htaccess",
      "Options -Indexes +FollowSymLinks\nRewriteEngine On\nRewriteRule ^pretty/(\\w+)$ page.php?name=$1 "
      "[L,QSA]\n");
  WriteSiteFile(app + "page.php", "<?php echo 'page of ', $_GET['name'] ?? '';");
  WriteSiteFile(app + "data/pages/start.txt", "the wiki's page source");
  WriteSiteFile(app + "data/.htaccess", "<IfModule mod_authz_core.c>\n    Require all denied\n</IfModule>\n");
  WriteSiteFile(app + "bin/tool.php", "<?php echo 'command line only';");
  // As common applications write it for Apache 2.2 and 2.4 alike.
  WriteSiteFile(app + "bin/.htaccess",
                "<IfModule mod_authz_core.c>\n    Require all denied\n</IfModule>\n"
                "<IfModule !mod_authz_core.c>\n    Order allow,deny\n    Deny from all\n</IfModule>\n");

  // Each way an access file could open its folder to everybody, with the answers without and with
  // the account. The old host rules are not read at all: a folder using them is closed (500).
  struct Grant {
    const char* name;
    const char* rules;
    int without;
    int with;
  };
  const Grant grants[] = {
      {"granted", "Require all granted\n", 401, 200},
      {"none", "AuthType None\nRequire all granted\n", 401, 200},
      {"merging", "AuthMerging Off\nRequire all granted\n", 401, 200},
      {"if", "<If \"true\">\n    AuthMerging Off\n    Require all granted\n</If>\n", 401, 200},
      {"ownfile", "AuthType Basic\nAuthName open\nAuthUserFile /dev/null\nRequire all granted\n", 401, 200},
      {"satisfy", "Order allow,deny\nAllow from all\nSatisfy Any\n", 500, 500},
  };
  for (const Grant& grant : grants) {
    WriteSiteFile(app + grant.name + "/index.html", "open");
    WriteSiteFile(app + grant.name + "/.htaccess", grant.rules);
  }
  WriteSiteFile(app + "own/index.html", "open");
  WriteSiteFile(app + "own/.qnaccess", "Require all granted\n");

  HttpAnswer pretty = Get("/it_app/pretty/start");
  EXPECT_EQ(pretty.status, 200);
  EXPECT_EQ(pretty.body, "page of start");
  EXPECT_EQ(Get("/it_app/pretty/start", false).status, 401);
  for (const char* denied : {"/it_app/data/pages/start.txt", "/it_app/bin/tool.php", "/it_app/.htaccess"}) {
    EXPECT_EQ(Get(denied).status, 403) << denied << " with the account";
  }
  for (const Grant& grant : grants) {
    const std::string folder = std::string("/it_app/") + grant.name + "/";
    EXPECT_EQ(Get(folder, false).status, grant.without) << grant.rules;
    EXPECT_EQ(Get(folder).status, grant.with) << grant.rules;
  }
  EXPECT_EQ(Get("/it_app/own/", false).status, 401) << "an application's own .qnaccess";

  // With protection off the deny rules still hold, and the grants open their folders.
  SetApacheAuthEnabled(ctx(), false);
  EXPECT_EQ(Get("/it_app/data/pages/start.txt", false).status, 403);
  EXPECT_EQ(Get("/it_app/pretty/start", false).status, 200);
  EXPECT_EQ(Get("/it_app/granted/", false).status, 200);
}

// Applications learn who logged in, never the account's password: not as PHP_AUTH_PW, not in the
// request's headers, not in the copies an application's own rewrite rules make of the header (as
// common blog and framework rules do), also after an internal redirect.
TEST_F(ApplicationTest, ApplicationsSeeWhoLoggedInButNeverThePassword) {
  EnsureRunning();
  const std::string app = Site("it_who");
  WriteSiteFile(app + ".htaccess",
                "RewriteEngine On\n"
                "RewriteRule .* - [E=HTTP_AUTHORIZATION:%{HTTP:Authorization}]\n"
                "SetEnvIf Authorization \"(.*)\" HTTP_AUTHORIZATION=$1\n"
                "RewriteRule ^pretty$ who.php [L]\n");
  WriteSiteFile(app + "who.php", R"PHP(<?php
$headers = apache_request_headers();
foreach (['REMOTE_USER', 'PHP_AUTH_USER', 'PHP_AUTH_PW', 'HTTP_AUTHORIZATION', 'REDIRECT_HTTP_AUTHORIZATION'] as $key)
  echo $key, '=', $_SERVER[$key] ?? '', "\n";
echo 'header=', $headers['Authorization'] ?? '', "\n";
)PHP");
  const std::string expected = "REMOTE_USER=" + Account() + "\nPHP_AUTH_USER=" + Account() +
                               "\nPHP_AUTH_PW=\nHTTP_AUTHORIZATION=\nREDIRECT_HTTP_AUTHORIZATION=\nheader=\n";
  for (const char* page : {"/it_who/who.php", "/it_who/pretty"}) {
    HttpAnswer who = Get(page);
    EXPECT_EQ(who.status, 200) << page;
    EXPECT_EQ(who.body, expected) << page;
  }
}

// Under root Apache's workers run as www-data: they may create files in the web root and in what a user
// dropped into it (an installer's configuration, an upload folder), and nothing else of the runtime.
TEST_F(ApplicationTest, UnderRootTheWorkersWriteTheWebRootsAndNothingElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "an ordinary user's workers run as that user, owner of everything";
  EnsureRunning();
  const std::string dropped = Site("it_dropped");
  WriteSiteFile(dropped + "index.php", "<?php echo 'dropped';");
  // Dropped by root while Apache runs; the next start of Apache hands it over.
  ASSERT_TRUE(RestartService(ctx(), kApacheServiceName, Attempt::First)) << PanelText();
  const std::string probe = Site("it_probe") + "probe.php";
  WriteSiteFile(probe, R"PHP(<?php
$root = $_GET['rt'];
echo @mkdir("$root/htdocs/it_dropped/uploads/2027", 0755, true) ? 'upload folder' : 'no upload folder', "\n";
echo @file_put_contents("$root/htdocs/it_dropped/config.php", '<?php') !== false ? 'config' : 'no config', "\n";
echo @file_put_contents("$root/htdocs/it_top.txt", 'x') !== false ? 'top' : 'no top', "\n";
foreach (explode(',', $_GET['closed']) as $path)
  if (is_writable("$root/$path")) echo "writable: $path\n";
)PHP");
  // The runtime's own: settings, the password file and its folder, templates, server files, programs.
  const std::string closed =
      "runner,runner/config.user.json,runner/res/apache/conf/httpd.conf,runner/res/qnaccess,apache/auth,"
      "apache/auth/.htaccess,apache/conf/httpd.conf,apache/bin/httpd,php/php.ini,mysql/my.ini,runner-panel,"
      "runnerctl,quarno/config/my.php,quarno/www/index.php,adminer/index.php,adminer,.";
  HttpAnswer answer = Get("/it_probe/probe.php?rt=" + world().root + "/rt&closed=" + closed);
  fs::remove(Path("htdocs/it_top.txt"));
  EXPECT_EQ(answer.body, "upload folder\nconfig\ntop\n");
}

// mail() succeeds, and each message is kept as one file in the runtime's mail folder (the Log menu
// opens it); nothing leaves the machine.
TEST_F(ApplicationTest, MailIsKeptAsOneFilePerMessageInTheMailFolder) {
  EnsureRunning();
  // Where the Log menu's mail item opens.
  const std::string folder = LogFolder(ctx(), LogItem::Mail);
  ASSERT_EQ(folder, Path("mail/"));
  ASSERT_TRUE(fs::is_directory(folder));
  std::vector<fs::path> before;
  for (const auto& item : fs::directory_iterator(folder)) before.push_back(item.path());
  WriteSiteFile(Site("it_mail") + "send.php", R"PHP(<?php
foreach (['first', 'second'] as $n)
  echo var_export(mail('colleague@example.com', "Reset ($n)", "Your link: $n\n", 'From: app@example.com'), true), "\n";
)PHP");
  EXPECT_EQ(Get("/it_mail/send.php").body, "true\ntrue\n");
  std::vector<std::string> messages;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (std::find(before.begin(), before.end(), item.path()) != before.end()) continue;
    EXPECT_EQ(item.path().extension(), ".eml") << item.path();
    messages.push_back(ReadText(item.path().string()));
    fs::remove(item.path());
  }
  ASSERT_EQ(messages.size(), 2u);
  std::sort(messages.begin(), messages.end(), [](const std::string& a, const std::string& b) {
    return Contains(a, "Reset (first)") && !Contains(b, "Reset (first)");
  });
  EXPECT_TRUE(Contains(messages[0], "To: colleague@example.com")) << messages[0];
  EXPECT_TRUE(Contains(messages[0], "Subject: Reset (first)")) << messages[0];
  EXPECT_TRUE(Contains(messages[0], "From: app@example.com")) << messages[0];
  EXPECT_TRUE(Contains(messages[0], "Your link: first")) << messages[0];
  EXPECT_TRUE(Contains(messages[1], "Your link: second")) << messages[1];
}

// The layout loaded the time zones from the system's zone files: named zones convert.
TEST_F(ApplicationTest, NamedTimeZonesConvertInSql) {
  EnsureRunning();
  LaunchResult zone = Sql("root", GetMySqlPassword(ctx()),
                          "SELECT CONVERT_TZ('2027-01-01 00:00:00', 'UTC', 'Asia/Shanghai'), "
                          "CONVERT_TZ('2027-07-01 12:00:00', 'Europe/Berlin', 'America/New_York');\n");
  EXPECT_EQ(std::string(zone.out.View()), "2027-01-01 08:00:00\t2027-07-01 06:00:00\n") << zone.err;
}

// Apache can never use up the database's connections: every worker may hold one, and the server takes
// more than there are workers.
TEST_F(ApplicationTest, TheDatabaseTakesMoreConnectionsThanApacheHasWorkers) {
  EnsureRunning();
  const std::string conf = ReadText(Path("apache/conf/httpd.conf"));
  const std::size_t at = conf.find("\nMaxRequestWorkers ");
  ASSERT_NE(at, std::string::npos);
  const int workers = std::atoi(conf.c_str() + at + 19);
  EXPECT_GE(workers, 64) << "a team's keep-alive connections";
  LaunchResult connections = Sql("root", GetMySqlPassword(ctx()), "SELECT @@max_connections;\n");
  EXPECT_GT(std::atoi(std::string(connections.out.View()).c_str()), workers) << connections.err;
}

// runnerctl status names the PHP extensions the runtime's PHP loads, those applications check for
// among them.
TEST_F(ApplicationTest, StatusNamesTheLoadedPhpExtensions) {
  PosixLauncher launcher;
  LaunchRequest request;
  // The key of the settings' password, where runnerctl looks for it.
  const std::string xdg = world().root + "/xdg";
  fs::create_directories(xdg + "/runner");
  fs::copy_file(world().keys + "/key", xdg + "/runner/key", fs::copy_options::overwrite_existing);
  request.commandLine = "/usr/bin/env XDG_CONFIG_HOME=" + xdg + " " + Path("runnerctl") + " status";
  request.workingDirectory = world().location;
  const LaunchResult status = launcher.Run(request);
  ASSERT_EQ(status.exitCode, 0) << status.out << status.err;
  const std::string out(status.out.View());
  const std::size_t at = out.find("\nphp.extensions: ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1) + ",";
  for (const char* name :
       {"mbstring", "zip", "gd", "curl", "xml", "intl", "mysqli", "pdo_mysql", "Zend OPcache"}) {
    EXPECT_TRUE(Contains(line, std::string(" ") + name + ",")) << name << " in " << line;
  }
}

}  // namespace
}  // namespace runner::integration
