/*
 * Reads an INI file into a flat list of "section/key" names and values in file order, and answers
 * lookups by scanning that list. Load fills the list, either from the constructor or by a direct
 * call, and ReadValue only reads it.
 */
#include "core/config/inifile.h"

#include "core/util/lines.h"
#include "core/util/regex.h"
#include "core/util/text.h"

namespace runner {

namespace {

const Regex& SectionPattern() {
  static const Regex pattern(R"(\[(.+)\])");
  return pattern;
}

const Regex& KeyPattern() {
  // The value runs to the end of the line, so "a = b=c" gives key "a" and value "b=c".
  static const Regex pattern(R"((\w+)\s*=\s*(.*))");
  return pattern;
}

}  // namespace

TIniFile::TIniFile(const std::string& fileName) {
  if (!fileName.empty()) Load(fileName);
}

bool TIniFile::Load(const std::string& fileName) {
  FileName = fileName;
  // Whatever goes wrong here leaves the entries read so far: the reader never fails its caller.
  try {
    const std::vector<std::string> lines = SplitLines(ReadFileBytes(fileName));
    // This return and a failed read both come before the clear, so a reload that finds nothing
    // keeps the earlier entries.
    if (lines.empty()) return false;
    Values.clear();
    std::string section;
    Regex::Match m;
    for (const std::string& raw : lines) {
      const std::string line = TrimControl(raw);
      if (StartsWith(line, ";") || StartsWith(line, "#")) continue;
      if (SectionPattern().Search(line, m)) {
        section = m.groups[1];
        continue;
      }
      if (!KeyPattern().Search(line, m)) continue;
      // A key ahead of the first section header gets an empty section and is stored as "/key".
      std::string name = section + "/" + m.groups[1];
      for (const auto& entry : Values) {
        // A repeated name ends the reading; what came before it stays.
        if (SameTextAscii(entry.first, name)) return false;
      }
      Values.emplace_back(std::move(name), m.groups[2]);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string TIniFile::ReadValue(const std::string& name, const std::string& def) const {
  for (const auto& [entryName, value] : Values) {
    // Load admits no two names differing only in case, so the first match is the only one.
    if (SameTextAscii(entryName, name)) return value.empty() ? def : value;
  }
  return def;
}

}  // namespace runner
