#include "core/config/my_php.h"

#include <cstddef>

#include "core/util/regex.h"
#include "core/util/text.h"

namespace runner {
namespace {

constexpr const char* kPasswordKey = "$config->db->password";

constexpr EscapeTable kPhpSingleQuoted = {{'\\', '\\'}, {'\'', '\''}};
constexpr EscapeTable kPhpDoubleQuoted = {{'\\', '\\'}, {'"', '"'},  {'$', '$'},  {'\n', 'n'},  {'\r', 'r'},
                                          {'\t', 't'},  {'\v', 'v'}, {'\f', 'f'}, {'\x1b', 'e'}};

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

}  // namespace

// Every setting of the line gets the port in place of its number; the text around stays as it is.
// A setting is, from where the search stands: everything up to the last "port" followed by a
// separator and a number, or, when there is none, the next "Listen" followed by them; the search then
// goes on after it. nullopt when the line has no setting.
std::optional<std::string> RewriteMyPhpPortLine(const std::string& line, const std::string& port) {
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

std::optional<std::string> MyPhpPassword(const std::vector<std::string>& lines) {
  static const Regex kPasswordPattern(
      R"re(\$config->db->password\s*=\s*(?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)");)re");
  for (const std::string& line : lines) {
    Regex::Match m;
    if (!kPasswordPattern.Search(line, m)) continue;
    return m.matched[1] ? Unescape(m.groups[1], kPhpSingleQuoted) : Unescape(m.groups[2], kPhpDoubleQuoted);
  }
  return std::nullopt;
}

bool SetMyPhpPassword(std::vector<std::string>& lines, const std::string& password) {
  for (std::string& line : lines) {
    if (line.find(kPasswordKey) != std::string::npos) {
      line = std::string(kPasswordKey) + "    = '" + Escape(password, kPhpSingleQuoted) + "';";
      return true;
    }
  }
  return false;
}

}  // namespace runner
