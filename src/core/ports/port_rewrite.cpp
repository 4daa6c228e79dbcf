#include "core/ports/port_rewrite.h"

#include <optional>
#include <string>
#include <vector>

#include "core/config/layout.h"
#include "core/error.h"
#include "core/output/output.h"
#include "core/serverconf/templates.h"
#include "core/util/lines.h"
#include "core/util/regex.h"

namespace runner {
namespace {

// A setting name ending in "port" (or Apache's Listen), its separator, the number, the closing.
// White space is spelled out as blank, tab, LF, CR and form feed: PCRE2's \s would also take the
// vertical tab.
const Regex& PortPattern() {
  static const Regex pattern("(.*port|Listen)('?\\]?[ \\t\\n\\r\\f]+=?[ \\t\\n\\r\\f]*'?)(\\d{1,6})('?;?)");
  return pattern;
}

std::string PortText(const Context& ctx, const std::string& serviceName) {
  if (serviceName == ctx.ApacheConfig.ServiceName) return std::to_string(ctx.ApacheConfig.Port);
  if (serviceName == ctx.MysqlConfig.ServiceName) return std::to_string(ctx.MysqlConfig.Port);
  return "";
}

// Every match replaced in place by its name, its separator, the port and its closing; the text around
// the matches stays as it is. nullopt when the line has no match.
std::optional<std::string> RewriteLine(const std::string& line, const std::string& port) {
  const Regex& pattern = PortPattern();
  Regex::Match m;
  std::string rebuilt;
  std::size_t copied = 0;
  bool found = false;
  while (copied <= line.size() && pattern.Search(line, m, copied)) {
    found = true;
    rebuilt.append(line, copied, m.begin - copied);
    rebuilt += m.groups[1] + m.groups[2] + port + m.groups[4];
    copied = m.end;  // a match always holds a digit, so this moves on
  }
  if (!found) return std::nullopt;
  rebuilt.append(line, copied, std::string::npos);
  return rebuilt;
}

}  // namespace

void SetConfigPort(Context& ctx, const std::string& serviceName) {
  DebugLog(ctx, "> SetConfigPort", "serviceName:" + serviceName);
  if (serviceName == ctx.ApacheConfig.ServiceName) {
    FixConfigFile(ctx, ctx.ApacheConfig.ConfTemplate, ctx.ApacheConfig.ConfFile);
    return;
  }
  FixConfigFile(ctx, ctx.PhpConfig.IniTemplate, ctx.PhpConfig.IniFile);
  FixConfigFile(ctx, ctx.MysqlConfig.IniTemplate, ctx.MysqlConfig.IniFile);
  for (const std::string& file : ProductMyConfigFiles(ctx, {"quarno", "vostrel", "paldor"})) {
    UpdateConfigPort(ctx, serviceName, file);
  }
}

bool UpdateConfigPort(Context& ctx, const std::string& serviceName, const std::string& configFile) {
  DebugLog(ctx, "> UpdateConfigPort", "serviceName: " + serviceName + ", configFile: " + configFile);
  const std::string port = PortText(ctx, serviceName);
  bool result = false;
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

}  // namespace runner
