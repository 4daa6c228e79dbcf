#pragma once
// A small runtime for the service flows: records filled for a runtime in the test folder, tiny
// configuration templates (a start regenerates the server files), a product my.php with a strong
// password (so a good start asks nothing), and helpers for the answers of the service tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/context.h"
#include "core/base/inifile.h"
#include "fakes.h"

namespace runner::testing {

inline constexpr const char* kApache = "vavireri";
inline constexpr const char* kMysql = "vozuzev";

inline LaunchResult Running(const std::string& name) { return ScQuery(name, ScState::Running); }
inline LaunchResult Stopped(const std::string& name) { return ScQuery(name, ScState::Stopped); }
inline LaunchResult StartPending(const std::string& name) { return ScQuery(name, ScState::StartPending); }
inline LaunchResult Missing() { return ScMissing(); }
inline LaunchResult Unreadable() { return ScDenied(); }

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string loc = rt.Location();
    rt.FillServerRecords();
    // Both services are registered from this runtime unless a test says otherwise.
    rt.launcher.Script(std::string("sc qc ") + kApache,
                       {ScQc(kApache, "\"" + ctx.ApacheConfig.Exe + "\" -k runservice")});
    rt.launcher.Script(std::string("sc qc ") + kMysql,
                       {ScQc(kMysql, "\"" + ctx.MysqlConfig.Exe + "\" --defaults-file=x " + kMysql)});
    ctx.ApacheConfig.Port = 80;
    ctx.MysqlConfig.Port = 3306;

    ctx.ProductConfig.Id = "quarno";
    ctx.ProductConfig.Title = "Quarno";
    ctx.ProductConfig.Dir = loc + "quarno/";
    ctx.ProductConfig.BinDir = loc + "quarno/bin/";
    ctx.ProductConfig.MyConfigFile = loc + "quarno/config/my.php";
    ctx.QuarnoConfig = ctx.ProductConfig;

    ctx.UserConfiguration.ApachePort = 80;
    ctx.UserConfiguration.MysqlPort = 3306;
    ctx.UserConfiguration.EnableApacheAuth = false;

    ctx.Ini = std::make_unique<TIniFile>("");
    ctx.Ini->Values = {
        {"product/id", "quarno"}, {"product/title", "Quarno"}, {"product/main", "quarno/www/"}};

    for (const char* folder : {"apache/conf", "mysql", "php"})
      std::filesystem::create_directories(rt.Path(folder));
    rt.Write("runner/res/apache/conf/httpd.conf", "Listen %APACHE_PORT%\n");
    rt.Write("runner/res/mysql/my.ini", "[mysqld]\nport=%MYSQL_PORT%\n");
    rt.Write("runner/res/php/php.ini", "mysqli.default_port = %MYSQL_PORT%\n");
    rt.Write("quarno/config/my.php",
             "<?php\n$config->db->port     = '3306';\n$config->db->password = 'Strong_Pass_42';\n");
  }

  // The panel's lines without the empty first one that every AppendOutputLine starts with.
  std::vector<std::string> PanelLines() const {
    std::vector<std::string> lines = rt.panel.Lines();
    if (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
    return lines;
  }

  // The debug log entries written by the flows, without the command runner's own entries.
  std::vector<std::string> FlowLog() const {
    std::vector<std::string> out;
    std::size_t start = 0;
    const std::string& text = rt.console.text;
    while (start <= text.size()) {
      std::size_t p = text.find("\r\n", start);
      std::string line = text.substr(start, p == std::string::npos ? std::string::npos : p - start);
      if (!line.empty() && line.rfind("> Excute Commands", 0) != 0 && line.rfind("===", 0) != 0) {
        out.push_back(line);
      }
      if (p == std::string::npos) break;
      start = p + 2;
    }
    return out;
  }

  int CountCommands(const std::string& commandLine) const {
    const auto lines = rt.launcher.CommandLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), commandLine));
  }

  bool AnyCommandMentions(const std::string& word) const {
    for (const auto& c : rt.launcher.CommandLines()) {
      if (c.find(word) != std::string::npos) return true;
    }
    return false;
  }

  TestRuntime rt;
  Context& ctx = rt.ctx;
};

}  // namespace runner::testing
