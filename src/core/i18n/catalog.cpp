/*
 * Keeps the user's language texts in ctx.catalog and looks them up there. LoadLanguages decides
 * whether a file has to be read, LoadLanguageFile turns its sections and keys into "section/name"
 * entries, and Lang searches those entries, giving the caller's own text when it finds nothing.
 * LangFormat builds on Lang and ties a format error to the language file behind it.
 */
#include "core/i18n/catalog.h"

#include <unordered_set>

#include "core/base/inifile.h"
#include "core/base/lines.h"
#include "core/util/error.h"
#include "core/util/text.h"

namespace runner {

namespace {

// A language code names a file in the languages folder and nothing else: no separators, no "..".
bool IsPlainCode(const std::string& code) {
  if (code.empty()) return false;
  for (char c : code) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

void LoadLanguages(Context& ctx, const std::string& code, const std::string& runnerFolder) {
  // The folder must end with a separator, since the name is simply appended: "C:/run/" gives
  // "C:/run/languages".
  if (!runnerFolder.empty()) ctx.catalog.languagesFolder = runnerFolder + "languages";
  if (code != ctx.catalog.currentCode) LoadLanguageFile(ctx, code);
}

void LoadLanguageFile(Context& ctx, const std::string& code) {
  Catalog& catalog = ctx.catalog;
  // The code is current even when its file fails, so asking again for it reads nothing.
  catalog.currentCode = code;
  if (!IsPlainCode(code)) {
    throw RunnerError("Invalid language code \"" + code +
                      "\": only letters, digits, \"_\" and \"-\" are allowed");
  }
  const std::string path = catalog.languagesFolder + "/" + code + ".ini";
  const std::vector<std::string> lines = ReadLines(path);
  if (lines.empty()) return;  // an empty file keeps the previous language's texts

  // Cleared only now, so a bad code or an empty file leaves the earlier texts usable.
  catalog.entries.clear();
  catalog.loadedFile = path;
  // Lang ignores case and stops at the first match, so "UI/Port" after "ui/port" would be
  // unreachable; lower-case keys expose such a pair.
  std::unordered_set<std::string> seen;  // keys in lower case
  std::string section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string trimmed = TrimControl(lines[i]);
    if (StartsWith(trimmed, ";")) continue;
    IniLine line = ClassifyIniLine(trimmed);
    if (line.kind == IniLine::Kind::Section) {
      section = std::move(line.name);
      continue;
    }
    if (line.kind != IniLine::Kind::Key) continue;
    // The name "port" under the section "ui" becomes "ui/port"; before any section it becomes
    // "/port".
    std::string key = section + "/" + line.name;
    if (!seen.insert(ToLowerAscii(key)).second) {
      throw RunnerError("Language file \"" + path + "\", line " + std::to_string(i + 1) + ": the key \"" +
                        key + "\" is defined twice");
    }
    catalog.entries.emplace_back(std::move(key), std::move(line.value));
  }
}

void SelectLanguage(Context& ctx, const std::string& code) {
  LoadLanguages(ctx, code, "");
  // Reached only when the load did not throw, so a failed load leaves this setting as it was.
  ctx.UserConfiguration.Language = code;
}

std::string Lang(const Context& ctx, const std::string& key, const std::string& def) {
  for (const auto& [entryKey, value] : ctx.catalog.entries) {
    // A key present without a value counts as untranslated.
    if (SameTextAscii(entryKey, key)) return value.empty() ? def : value;
  }
  return def;
}

std::string CopyLinkText(const Context& ctx) { return Lang(ctx, "ui/copyPassword", "复制密码"); }

std::string LangFormat(const Context& ctx, const std::string& key, const std::string& def,
                       const FormatArgs& args) {
  const std::string text = Lang(ctx, key, def);
  try {
    return Format(text, args);
  } catch (const RunnerError& e) {
    if (text == def) throw;  // the built-in text: nothing a language file can mend
    throw RunnerError("Language file \"" + ctx.catalog.loadedFile + "\", key \"" + key + "\": " + e.what());
  }
}

}  // namespace runner
