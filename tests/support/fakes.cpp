#include "fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "core/config/layout.h"
#include "core/util/error.h"
#include "core/util/text.h"

namespace runner::testing {

LaunchResult ScQuery(const std::string& name, ScState state) {
  ScStatus status;
  status.name = name;
  status.state = static_cast<unsigned long>(state);
  // Only a running service is marked as able to stop and to accept shutdown; any other state
  // leaves both false.
  status.stoppable = status.acceptsShutdown = state == ScState::Running;
  return {ScQueryAnswer(status, "\r\n"), "", 0};
}

LaunchResult ScQc(const std::string& name, const std::string& binaryPath) {
  ScConfig config;
  config.name = name;
  config.binaryPath = binaryPath;
  config.displayName = name;
  return {ScConfigAnswer(config, "\r\n"), "", 0};
}

// The error number appears both in the printed text and as the exit code, so code that checks
// either one sees the same failure.
LaunchResult ScMissing() {
  return {ScFailedAnswer("EnumQueryServicesStatus:OpenService", 1060,
                         "The specified service does not exist as an installed service.", "\r\n"),
          "", 1060};
}

LaunchResult ScDenied() { return {ScFailedAnswer("OpenService", 5, "Access is denied.", "\r\n"), "", 5}; }

// Scripting a key again replaces its whole entry, including answers not yet used and a mark left
// by ScriptMissing.
void FakeLauncher::Script(const std::string& key, std::vector<LaunchResult> answers) {
  Entry e;
  e.answers.assign(answers.begin(), answers.end());
  scripts_[key] = std::move(e);
}

void FakeLauncher::ScriptOut(const std::string& key, const std::string& out, int exitCode) {
  Script(key, {LaunchResult{out, "", exitCode}});
}

// Makes Run throw a RunnerError for this key, as if the program could not be started at all, which
// differs from a program that runs and returns a failing exit code.
void FakeLauncher::ScriptMissing(const std::string& key) {
  Entry e;
  e.missing = true;
  scripts_[key] = std::move(e);
}

namespace {

// Apache's password tool as the panel runs it ("[-v] -i FILE ACCOUNT", the password on standard
// input): one "ACCOUNT:hash" line per account; nullopt for any other command. The hash is the password
// in hexadecimal, enough for a fake.
std::optional<LaunchResult> FakePasswordTool(const LaunchRequest& request) {
  std::vector<std::string> args = SplitWindowsCommandLine(request.commandLine);
  if (args.empty() || std::filesystem::path(args[0]).filename() != "htpasswd") return std::nullopt;
  const bool verify = args.size() == 5 && args[1] == "-v";
  // With "-v" gone, both forms have the same four arguments: tool, "-i", file, account.
  if (verify) args.erase(args.begin() + 1);
  if (args.size() != 4 || args[1] != "-i") return LaunchResult{"", "Usage: htpasswd\n", 2};
  std::string entry = args[3] + ":";
  // The unsigned type keeps both halves of a byte within 0 to 15, so they can index the digits.
  // The input "Ab" gives "4162".
  for (unsigned char c : request.input) {
    static const char* kHex = "0123456789abcdef";
    entry += kHex[c >> 4];
    entry += kHex[c & 15];
  }
  std::ifstream in(args[2], std::ios::binary);
  // The file must already exist, even for adding: the append further down would otherwise create
  // it.
  if (!in) return LaunchResult{"", "htpasswd: cannot open file " + args[2] + "\n", 1};
  std::stringstream content;
  content << in.rdbuf();
  if (verify) {
    // The added newlines force a match on a whole line, the first one included. Without them
    // "bob:41" would be found inside "bob:4162" or "xbob:41".
    const bool found = ("\n" + content.str()).find("\n" + entry + "\n") != std::string::npos;
    return found ? LaunchResult{"Password for user " + args[3] + " correct.\n", "", 0}
                 : LaunchResult{"", "password verification failed\n", 3};
  }
  std::ofstream(args[2], std::ios::binary | std::ios::app) << entry << "\n";
  return LaunchResult{"Adding password for user " + args[3] + "\n", "", 0};
}

}  // namespace

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so sorting is what lets tests compare the result
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

LaunchResult FakeLauncher::Run(const LaunchRequest& request) {
  // The lock is held until Run returns, hooks included, and the mutex is not recursive: onRun and
  // onAnswer must not call Run on this launcher.
  const std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before anything can throw, so CommandLines also lists commands that failed to start.
  requests.push_back(request);
  const std::string& cmd = request.commandLine;
  if (onRun) onRun(cmd);
  Entry* found = nullptr;
  auto exact = scripts_.find(cmd);
  if (exact != scripts_.end()) {
    found = &exact->second;
  } else {
    std::size_t best = 0;
    for (auto& [key, entry] : scripts_) {
      // The longest key that begins the command wins: with "sc query" and "sc query Foo" scripted,
      // "sc query Foo" also answers "sc query Foo extra". Starting from a best of 0 lets an empty
      // key serve as a catch-all.
      if (key.size() >= best && cmd.compare(0, key.size(), key) == 0) {
        best = key.size();
        found = &entry;
      }
    }
  }
  // Commands without a script try the password tool first, then throw or return a default result
  // depending on failUnscripted. None of these paths reaches onAnswer.
  if (found == nullptr) {
    if (std::optional<LaunchResult> tool = FakePasswordTool(request)) return *tool;
    if (failUnscripted) throw RunnerError("Cannot run \"" + cmd + "\": unscripted command");
    return {};
  }
  if (found->missing) throw RunnerError("Cannot run \"" + cmd + "\": No such file or directory (2)");
  LaunchResult r;
  if (!found->answers.empty()) {
    r = found->answers.front();
    // The last answer stays in the queue and repeats: answers A, B give A, B, B and so on. An
    // entry with no answers yields a default result.
    if (found->answers.size() > 1) found->answers.pop_front();
  }
  if (onAnswer) onAnswer(cmd, r);
  return r;
}

std::vector<std::string> FakeLauncher::CommandLines() const {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.commandLine);
  return out;
}

FixedClock::FixedClock() {
  // Years count from 1900 and months from 0, so month 11 is December.
  now.tm_year = 2026 - 1900;
  now.tm_mon = 11;
  now.tm_mday = 15;
  now.tm_hour = 10;
  now.tm_min = 30;
  now.tm_sec = 0;
  now.tm_isdst = 0;
}

bool ScriptedPrompter::AskYesNo(const std::string& text) {
  questions.push_back(text);
  if (yesNoAnswers.empty()) {
    // ADD_FAILURE marks the test as failed but does not stop it, so a value must still be
    // returned; false stands for "no".
    ADD_FAILURE() << "unexpected question: " << text;
    return false;
  }
  bool a = yesNoAnswers.front();
  yesNoAnswers.pop_front();
  return a;
}

std::optional<std::string> ScriptedPrompter::AskText(const std::string& caption, const std::string& prompt,
                                                     const std::string& initial, Typing typing) {
  inputs.push_back({caption, prompt, initial, typing == Typing::Masked});
  if (textAnswers.empty()) {
    ADD_FAILURE() << "unexpected input box: " << prompt;
    return std::nullopt;
  }
  auto a = textAnswers.front();
  textAnswers.pop_front();
  return a;
}

// Splits on "\r\n" only, and the part after the last break always counts as a line: "a\r\nb\r\n"
// gives "a", "b" and "", and empty text gives one empty line.
std::vector<std::string> RecordingPanel::Lines() const {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t p = text.find("\r\n", start);
    if (p == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, p - start));
    start = p + 2;
  }
  return out;
}

// Consults busy alone; ports in serving are still refused here and show up only through Answers.
ProbeResult FakeProber::Connect(int port) {
  probed.push_back(port);
  return std::find(busy.begin(), busy.end(), port) != busy.end() ? ProbeResult::Accepted
                                                                 : ProbeResult::Refused;
}

bool FakeProber::Answers(int port, AnswerSign sign, int timeoutMs, const std::function<void()>& /*idle*/) {
  asked.push_back({port, sign, timeoutMs});
  const auto has = [port](const std::vector<int>& ports) {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
  };
  // A busy port answers even when listed as silent, while silent overrides both serving and
  // servedElsewhere. The result comes at once: the timeout is only recorded and the idle callback
  // is never called.
  return has(busy) || ((has(serving) || (servedElsewhere && servedElsewhere(port))) && !has(silent));
}

std::string FakeProtector::Protect(const std::string& plain) {
  // Reversing the text makes the stored form differ from most plain inputs yet easy to predict:
  // "abc" becomes "PROT:cba".
  return "PROT:" + std::string(plain.rbegin(), plain.rend());
}

std::optional<std::string> FakeProtector::Unprotect(const std::string& blob) {
  // Anything without the prefix is rejected with nullopt, whereas a bare "PROT:" is valid and
  // yields an empty string.
  if (blob.rfind("PROT:", 0) != 0) return std::nullopt;
  std::string body = blob.substr(5);
  return std::string(body.rbegin(), body.rend());
}

// From a random place below the ephemeral range, so that test runs beside each other rarely meet.
int FreeLoopbackPort() {
  const int high = EphemeralRangeStart() - 1;
  // If the ephemeral range starts at 32768, high is 32767, low is 10000 and span is 22768. The
  // lower floor of 1025 applies when the range starts too early to leave enough room above 10000.
  const int low = high > 12000 ? 10000 : 1025;
  std::random_device rd;
  const int span = high - low + 1;
  const int first = static_cast<int>(rd() % static_cast<unsigned>(span));
  for (int i = 0; i < span; ++i) {
    // The modulo wraps past high back to low, so each port in the range is tried once before 0
    // reports that none is free. The port is tested but not reserved, so another process may still
    // take it before the caller does.
    const int port = low + (first + i) % span;
    if (CanBindLoopback(port)) return port;
  }
  return 0;
}

std::optional<std::string> SetTemporaryFolder(const std::optional<std::string>& folder) {
  const char* old = std::getenv(kTemporaryFolderVariable);
  // Copied into a string before the variable changes, since the pointer from getenv may not
  // survive that. Callers pass the returned value back later to restore the old state.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  SetEnvironmentValue(kTemporaryFolderVariable, folder);
  return saved;
}

TestRuntime::TestRuntime() {
  std::random_device rd;
  std::ostringstream name;
  name << "runner_test_" << std::hex << rd() << rd();
  // The install-path check allows letters, digits, "_" and "/" only: keep the folder name plain.
  root = std::filesystem::temp_directory_path() / name.str() / "rt";
  std::filesystem::create_directories(root / "runner");
  // Placed beside "rt" under the random folder, so the destructor clears both by removing root's
  // parent. The system's temporary folder was looked up above, before the redirect below takes
  // effect.
  const std::filesystem::path temporary = root.parent_path() / "tmp";
  std::filesystem::create_directories(temporary);
  savedTemporaryFolder_ = SetTemporaryFolder(temporary.string());
  // The context holds pointers to this object's members and the hooks below capture this, so the
  // object must stay in place while they are in use.
  ctx.sv.launcher = &launcher;
  ctx.sv.sleeper = &sleeper;
  ctx.sv.clock = &clock;
  ctx.sv.prompter = &prompter;
  ctx.sv.shell = &shell;
  ctx.sv.panel = &panel;
  ctx.sv.console = &console;
  ctx.sv.prober = &prober;
  ctx.sv.protector = &protector;
  ctx.sv.random = &random;
  ctx.style = PlatformStyle::Posix();
  ctx.exePath = (root / "runner_panel").generic_string();
  // Runs before the launcher picks an answer, so the command line alone changes the ports,
  // whatever exit code is scripted. Servers are looked up at each command, so names and ports a
  // test sets later still count.
  launcher.onRun = [this](const std::string& commandLine) {
    for (const ServerEntry& entry : ctx.servers) {
      const ServerConfigRecord* server = &entry.record(ctx);
      if (server->ServiceName.empty()) continue;
      std::vector<int>& serving = prober.serving;
      if (commandLine == "net start " + server->ServiceName) serving.push_back(server->Port);
      if (commandLine == "net stop " + server->ServiceName)
        serving.erase(std::remove(serving.begin(), serving.end(), server->Port), serving.end());
    }
  };
  // A service that the service manager shows running has a server that answers at its port.
  launcher.onAnswer = [this](const std::string& commandLine, const LaunchResult& answer) {
    constexpr std::string_view kQuery = "sc query ";
    if (commandLine.rfind(kQuery, 0) != 0) return;
    const std::string name = commandLine.substr(kQuery.size());
    if (answer.out.View().find("RUNNING") != std::string_view::npos) {
      runningServices_.insert(name);
    } else {
      // Any other answer to the query, such as the one from ScMissing, takes the service out of
      // the set again.
      runningServices_.erase(name);
    }
  };
  prober.servedElsewhere = [this](int port) {
    for (const ServerEntry& entry : ctx.servers) {
      const ServerConfigRecord& server = entry.record(ctx);
      if (server.Port == port && runningServices_.count(server.ServiceName) > 0) return true;
    }
    return false;
  };
}

TestRuntime::~TestRuntime() {
  SetTemporaryFolder(savedTemporaryFolder_);
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root.parent_path(), ec);
}

void TestRuntime::Write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path p = root / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// A missing file reads as an empty string, just like an empty one; Exists tells them apart.
std::string TestRuntime::Read(const std::string& relative) const {
  std::ifstream f(root / relative, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void TestRuntime::WriteMinimalRuntime() const {
  Write("runner/languages/zh_cn.ini", "");
  Write("runner/res/mysql/my.ini", "port=%MYSQL_PORT%\n");
  Write("runner/res/php/php.ini", "mysqli.default_port=%MYSQL_PORT%\n");
  Write("runner/res/apache/conf/httpd.conf", "Listen 127.0.0.1:%APACHE_PORT%\n");
  for (const char* name : {"adminer", "htdocs", "default", "pro", "quarno", "paldor", "vostrel"}) {
    Write(std::string("runner/res/qnaccess/") + name + ".qnaccess", "%AUTH_CONFIG%\n");
  }
  for (const char* folder : {"mysql", "php", "apache/conf", "adminer", "htdocs"}) {
    std::filesystem::create_directories(root / folder);
  }
}

void TestRuntime::WriteProducts(const std::vector<std::string>& ids, int debugMode,
                                const std::string& extraKeys) const {
  // One id is written as itself and several as "all", so ids must hold at least one entry.
  // extraKeys follow the product keys and so belong to that section unless they open their own.
  const bool all = ids.size() > 1;
  Write("runner/config.ini", "[debug]\nmode=" + std::to_string(debugMode) +
                                 "\n[product]\nid=" + std::string(all ? "all" : ids[0]) +
                                 "\ntitle=Quarno\nbackfile=bin/backup.php\nquarnoTitle=Q\npaldorTitle=P\n"
                                 "vostrelTitle=V\n" +
                                 extraKeys);
  for (const std::string& id : ids) {
    // The quarno version has padding and a second line, so tests cover reading a version that
    // needs trimming; "pro" simply gets "pro-v".
    Write(id + "/VERSION", id == "quarno" ? "  1.2.3 \nbuild 7\n" : id + "-v\n");
    Write(id + (id == "vostrel" ? "/system" : "") + "/config/my.php",
          "$config->db->port = '3306';\n$config->db->password = 'Strong0ne';\n");
    std::filesystem::create_directories(root / id / "www");
  }
}

void TestRuntime::FillServerRecords() {
  OsEnvironmentRecord& os = ctx.OsEnvironment;
  os.Exe = ctx.exePath;
  os.Location = Location();
  // Plain concatenation, so Location() has to end with a slash for this and the paths built on it
  // to be right.
  os.RunnerLocation = os.Location + "runner/";
  os.ConfigIniFile = os.RunnerLocation + "config.ini";
  os.UserConfigFile = os.RunnerLocation + "config.user.json";
  os.Architecture = ctx.style.architecture;
  FillServerPaths(ctx);
}

bool TestRuntime::Exists(const std::string& relative) const {
  return std::filesystem::exists(root / relative);
}

}  // namespace runner::testing
