#include "core/base/server_table.h"

#include "core/base/context.h"

namespace runner {

namespace {

ServerEntry Apache() {
  return {
      .role = ServerRole::Apache,
      .name = "Apache",
      .key = "apache",
      .record = [](Context& ctx) -> ServerConfigRecord& { return ctx.ApacheConfig; },
      .savedPort = [](Context& ctx) -> int& { return ctx.UserConfiguration.ApachePort; },
      .defaultPort = 80,
      .firstCandidate = 80,
      .lastPortUntested = false,
      .portChangedText = "更换端口...",
      .answer = AnswerSign::Accepting,
      .portPlaceholder = "%APACHE_PORT%",
      .configFile =
          [](const Context& ctx) {
            return ServerFile{ctx.ApacheConfig.ConfTemplate, ctx.ApacheConfig.ConfFile};
          },
      .portFiles =
          [](const Context& ctx) {
            return std::vector<ServerFile>{{ctx.ApacheConfig.ConfTemplate, ctx.ApacheConfig.ConfFile}};
          },
      .productsFollowPort = false,
      // httpd.conf takes the port the automatic change may still move.
      .writtenAtItsStart = true,
      .installCommand =
          [](const Context& ctx) {
            return ctx.ApacheConfig.Exe + " -k install -n " + ctx.ApacheConfig.ServiceName;
          },
      .versionCommand = [](const Context& ctx) { return ctx.ApacheConfig.Exe + " -v"; },
      .configTest = [](const Context& ctx) { return ctx.ApacheConfig.Exe + " -t"; },
      .errorLog = [](const Context& ctx) { return ctx.ApacheConfig.LogDir + "error.log"; },
      .tellsMissingVc = true,
  };
}

ServerEntry Mysql() {
  return {
      .role = ServerRole::Mysql,
      .name = "MySQL",
      .key = "mysql",
      .record = [](Context& ctx) -> ServerConfigRecord& { return ctx.MysqlConfig; },
      .savedPort = [](Context& ctx) -> int& { return ctx.UserConfiguration.MysqlPort; },
      .defaultPort = 3306,
      .firstCandidate = 3307,
      .lastPortUntested = true,
      .portChangedText = "已更换端口...",
      // Its port opens before it has finished starting, and a stop that came then would be lost.
      .answer = AnswerSign::Greeting,
      .portPlaceholder = "%MYSQL_PORT%",
      .configFile =
          [](const Context& ctx) {
            return ServerFile{ctx.MysqlConfig.IniTemplate, ctx.MysqlConfig.IniFile};
          },
      // PHP's default database port follows it.
      .portFiles =
          [](const Context& ctx) {
            return std::vector<ServerFile>{{ctx.PhpConfig.IniTemplate, ctx.PhpConfig.IniFile},
                                           {ctx.MysqlConfig.IniTemplate, ctx.MysqlConfig.IniFile}};
          },
      .productsFollowPort = true,
      .writtenAtItsStart = false,
      .installCommand =
          [](const Context& ctx) {
            return ctx.MysqlConfig.Exe + " --install " + ctx.MysqlConfig.ServiceName + " --defaults-file=\"" +
                   ctx.MysqlConfig.IniFile + "\"";
          },
      .versionCommand = [](const Context& ctx) { return ctx.MysqlConfig.Exe + " --version"; },
      .configTest = {},
      .errorLog = [](const Context& ctx) { return ctx.MysqlConfig.Dir + "mysql_error.log"; },
      .tellsMissingVc = false,
  };
}

}  // namespace

std::vector<ServerEntry> BuiltInServers() { return {Apache(), Mysql()}; }

}  // namespace runner
