#include "core/serverconf/templates.h"

#include <string>
#include <vector>

#include "core/base/lines.h"
#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/util/text.h"

namespace runner {

std::string AccessBlock(const Context& ctx) {
  if (!ctx.UserConfiguration.EnableApacheAuth) return "Require all granted";
  // Four lines in one: the writer adds the break that ends the template line.
  return "AuthName \"" + ctx.ProductConfig.Id + " runner authentication required\"\r\n" +
         "AuthType Basic\r\n" + "AuthUserFile \"" + ToForwardSlashes(ctx.ApacheConfig.PasswordFile) +
         "\"\r\n" + "Require valid-user";
}

std::string FilledTemplate(const Context& ctx, const std::string& templatePath) {
  // In this order: a value inserted early that holds a later placeholder is filled too, while the
  // access block, inserted last, is never scanned.
  const std::pair<const char*, std::string> replacements[] = {
      {"%APP_LOCATION%", ToForwardSlashes(ctx.OsEnvironment.Location)},
      {"%APACHE_PORT%", std::to_string(ctx.ApacheConfig.Port)},
      {"%MYSQL_PORT%", std::to_string(ctx.MysqlConfig.Port)},
      {"%PRODUCT_ID%", ctx.ProductConfig.Id},
      {"%AUTH_CONFIG%", AccessBlock(ctx)},
  };
  std::vector<std::string> lines = ReadLines(ToForwardSlashes(templatePath));
  for (std::string& line : lines) {
    if (line.find('%') == std::string::npos) continue;  // most lines of a large template
    for (const auto& [placeholder, value] : replacements) {
      if (line.find(placeholder) != std::string::npos) line = ReplaceAll(line, placeholder, value);
    }
  }
  return JoinLines(lines);
}

void FixConfigFile(Context& ctx, const std::string& templatePath, const std::string& destPath) {
  const std::string dest = ToForwardSlashes(destPath);
  DebugLog(ctx, "\r\n> FixConfigFile", kNoValue);
  DebugLog(ctx, "    src: " + ToForwardSlashes(templatePath), kNoValue);
  DebugLog(ctx, "    dest:" + dest, kNoValue);
  WriteFileAtomic(dest, FilledTemplate(ctx, templatePath));
  DebugLog(ctx, "    saved! |<", kNoValue);
}

}  // namespace runner
