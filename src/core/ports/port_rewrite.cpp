#include "core/ports/port_rewrite.h"

#include <optional>
#include <string>
#include <vector>

#include "core/base/lines.h"
#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/config/servers.h"
#include "core/config/settings.h"
#include "core/serverconf/templates.h"
#include "core/util/error.h"
#include "core/util/regex.h"

namespace runner {
namespace {

// A setting's name ("port", or Apache's "Listen"), the separator, the number and the closing, matched
// where the name begins. The separator (an optional apostrophe, an optional "]", white space, an
// optional "=", white space, an optional apostrophe) holds no digit, so the number always begins at
// the first digit after the name, and every quantifier can be possessive without changing what
// matches: the work is one pass over the characters after the name. White space is spelled out as
// blank, tab, LF, CR and form feed: PCRE2's \s would also take the vertical tab.
const Regex& SettingPattern() {
  static const Regex pattern(
      "(?:port|Listen)'?+\\]?+[ \\t\\n\\r\\f]++=?+[ \\t\\n\\r\\f]*+'?+(\\d{1,6}+)'?+;?+");
  return pattern;
}

// Where a setting matched: its number, and the end of its closing.
struct Setting {
  std::size_t numberBegin = 0, numberEnd = 0, end = 0;
};

std::optional<Setting> SettingAt(const std::string& line, std::size_t at) {
  Regex::Match m;
  if (!SettingPattern().MatchAt(line, m, at)) return std::nullopt;
  const std::size_t numberBegin = line.find_first_of("0123456789", at);
  return Setting{numberBegin, numberBegin + m.groups[1].size(), m.end};
}

// The last "port" from `from` on that is followed by a separator and a number: a name "ending in
// port" takes everything before it on the line, so the last such setting is the one rewritten. Each
// candidate is tried once, from the right.
std::optional<Setting> LastPortSetting(const std::string& line, std::size_t from) {
  for (std::size_t pos = line.size(); pos != std::string::npos && pos >= from;) {
    const std::size_t at = line.rfind("port", pos);
    if (at == std::string::npos || at < from) return std::nullopt;
    if (std::optional<Setting> setting = SettingAt(line, at)) return setting;
    pos = at == 0 ? std::string::npos : at - 1;
  }
  return std::nullopt;
}

// The first "Listen" from `from` on that is followed by a separator and a number.
std::optional<Setting> FirstListenSetting(const std::string& line, std::size_t from) {
  for (std::size_t at = line.find("Listen", from); at != std::string::npos;
       at = line.find("Listen", at + 1)) {
    if (std::optional<Setting> setting = SettingAt(line, at)) return setting;
  }
  return std::nullopt;
}

std::string PortText(const Context& ctx, const std::string& serviceName) {
  const std::optional<ServerRole> role = RoleOfService(ctx, serviceName);
  return role ? std::to_string(ServerConfig(ctx, *role).Port) : "";
}

// Every setting of the line gets the port in place of its number; the text around stays as it is.
// A setting is, from where the search stands: everything up to the last "port" followed by a
// separator and a number, or, when there is none, the next "Listen" followed by them; the search then
// goes on after it. nullopt when the line has no setting.
std::optional<std::string> RewriteLine(const std::string& line, const std::string& port) {
  std::string rebuilt;
  std::size_t copied = 0;
  bool portAhead = true;  // once no "port" setting is left, none appears further on
  bool found = false;
  for (;;) {
    std::optional<Setting> setting;
    if (portAhead) setting = LastPortSetting(line, copied);
    if (!setting) {
      portAhead = false;
      setting = FirstListenSetting(line, copied);
    }
    if (!setting) break;
    found = true;
    rebuilt.append(line, copied, setting->numberBegin - copied);
    rebuilt += port;
    rebuilt.append(line, setting->numberEnd, setting->end - setting->numberEnd);
    copied = setting->end;
  }
  if (!found) return std::nullopt;
  rebuilt.append(line, copied, std::string::npos);
  return rebuilt;
}

}  // namespace

void SetConfigPort(Context& ctx, const std::string& serviceName) {
  DebugLog(ctx, "> SetConfigPort", "serviceName:" + serviceName);
  if (ServerOfService(ctx, serviceName) == ServerRole::Apache) {
    FixConfigFile(ctx, ctx.ApacheConfig.ConfTemplate, ctx.ApacheConfig.ConfFile);
    return;
  }
  FixConfigFile(ctx, ctx.PhpConfig.IniTemplate, ctx.PhpConfig.IniFile);
  FixConfigFile(ctx, ctx.MysqlConfig.IniTemplate, ctx.MysqlConfig.IniFile);
  for (const std::string& file : ProductMyConfigFiles(ctx, kBundlePortChangeOrder)) {
    UpdateConfigPort(ctx, serviceName, file);
  }
}

bool UpdateConfigPort(Context& ctx, const std::string& serviceName, const std::string& configFile) {
  DebugLog(ctx, "> UpdateConfigPort", "serviceName: " + serviceName + ", configFile: " + configFile);
  const std::string port = PortText(ctx, serviceName);
  bool result = false;
  // A database password change in another process rewrites the same file.
  RuntimeLock lock(ctx);
  try {
    std::vector<std::string> lines = ReadLines(configFile);
    if (lines.empty()) return false;  // a file of zero bytes stays as it is
    for (std::string& line : lines) {
      std::optional<std::string> rewritten = RewriteLine(line, port);
      if (!rewritten) continue;
      DebugLog(ctx, " * " + line + " > ", kNoValue);
      line = std::move(*rewritten);
      DebugWrite(ctx, line, kNoValue, false);
      result = true;
    }
    WriteLinesAtomic(configFile, lines);
  } catch (const RunnerError&) {
    // A missing or locked file of one product must not keep the others from following the port.
    DebugLog(ctx, "   Can not open file.", kNoValue);
  }
  return result;
}

void FixConfigFiles(Context& ctx) {
  FixConfigFile(ctx, ctx.MysqlConfig.IniTemplate, ctx.MysqlConfig.IniFile);
  FixConfigFile(ctx, ctx.PhpConfig.IniTemplate, ctx.PhpConfig.IniFile);
  FixConfigFile(ctx, ctx.ApacheConfig.ConfTemplate, ctx.ApacheConfig.ConfFile);
  for (const std::string& file : ProductMyConfigFiles(ctx, kBundleRegenerateOrder)) {
    UpdateConfigPort(ctx, ctx.MysqlConfig.ServiceName, file);
  }
}

}  // namespace runner
