#include "core/serverconf/templates.h"

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/lines.h"
#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/config/servers.h"
#include "core/util/error.h"
#include "core/util/text.h"

namespace runner {

std::string AccessBlock(const Context& ctx) {
  if (!ctx.UserConfiguration.EnableApacheAuth) return "Require all granted";
  // Four lines in one: the writer adds the break that ends the template line.
  return "AuthName \"" + ctx.ProductConfig.Id + " runner authentication required\"\r\n" +
         "AuthType Basic\r\n" + "AuthUserFile \"" + ToForwardSlashes(ctx.ApacheConfig.PasswordFile) +
         "\"\r\n" + "Require valid-user";
}

std::string ServeNetworkLine(const Context& ctx) {
  return ctx.ApacheConfig.ServeNetwork ? "Define RUNNER_SERVE_NETWORK" : "# Serving this machine only.";
}

namespace {

// The placeholders' values in this order: a value inserted early that holds a later placeholder is
// filled too, while the access block, inserted last, is never scanned.
// Every server's port, in the table's order, after the location.
std::vector<std::pair<std::string, std::string>> Replacements(const Context& ctx) {
  std::vector<std::pair<std::string, std::string>> replacements{
      {"%APP_LOCATION%", ToForwardSlashes(ctx.OsEnvironment.Location)}};
  for (const ServerEntry& server : ctx.servers) {
    if (server.portPlaceholder.empty()) continue;
    replacements.emplace_back(server.portPlaceholder, std::to_string(ServerConfig(ctx, server.role).Port));
  }
  replacements.insert(replacements.end(),
                      {
                          {"%PRODUCT_ID%", ctx.ProductConfig.Id},
                          {"%SERVE_NETWORK%", ServeNetworkLine(ctx)},
                          {"%SSL_CERTIFICATE%", ToForwardSlashes(ctx.ApacheConfig.CertificateFile)},
                          {"%SSL_KEY%", ToForwardSlashes(ctx.ApacheConfig.KeyFile)},
                          {"%AUTH_CONFIG%", AccessBlock(ctx)},
                      });
  return replacements;
}

void Fill(std::string& line, const std::vector<std::pair<std::string, std::string>>& replacements) {
  if (line.find('%') == std::string::npos) return;  // most lines of a large template
  for (const auto& [placeholder, value] : replacements) {
    if (line.find(placeholder) != std::string::npos) line = ReplaceAll(line, placeholder, value);
  }
}

}  // namespace

std::string FilledTemplate(const Context& ctx, const std::string& templatePath) {
  const auto replacements = Replacements(ctx);
  std::vector<std::string> lines = ReadLines(ToForwardSlashes(templatePath));
  for (std::string& line : lines) Fill(line, replacements);
  return JoinLines(lines);
}

std::optional<int> PortWrittenFrom(const Context& ctx, const std::string& templatePath,
                                   const std::string& destPath, const std::string& placeholder) {
  std::vector<std::string> templ;
  std::vector<std::string> written;
  try {
    templ = ReadLines(ToForwardSlashes(templatePath));
    written = ReadLines(ToForwardSlashes(destPath));
  } catch (const RunnerError&) {
    return std::nullopt;
  }
  const auto replacements = Replacements(ctx);
  for (const std::string& line : templ) {
    const std::size_t at = line.find(placeholder);
    // A line with the port twice would be filled with the port of now on one side.
    if (at == std::string::npos || line.find(placeholder, at + 1) != std::string::npos) continue;
    std::string before = line.substr(0, at);
    std::string after = line.substr(at + placeholder.size());
    Fill(before, replacements);
    Fill(after, replacements);
    for (const std::string& candidate : written) {
      if (candidate.size() <= before.size() + after.size() ||
          candidate.compare(0, before.size(), before) != 0 ||
          candidate.compare(candidate.size() - after.size(), after.size(), after) != 0)
        continue;
      const std::string_view digits(candidate.data() + before.size(),
                                    candidate.size() - before.size() - after.size());
      int port = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      if (error == std::errc() && end == digits.data() + digits.size() && digits.size() <= 5 &&
          digits.front() != '+' && port >= 1 && port <= 65535)
        return port;
    }
  }
  return std::nullopt;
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
