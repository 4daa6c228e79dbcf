#include "core/base/inifile.h"

#include "core/base/lines.h"
#include "core/util/regex.h"
#include "core/util/text.h"

namespace runner {

namespace {

const Regex& SectionPattern() {
  static const Regex pattern(R"(\[(.+)\])");
  return pattern;
}

const Regex& KeyPattern() {
  static const Regex pattern(R"((\w+)\s*=\s*(.*))");
  return pattern;
}

}  // namespace

IniLine ClassifyIniLine(const std::string& trimmedLine) {
  IniLine line;
  Regex::Match m;
  // The header test comes first: a line holding "[x]" is a header even when it also holds "=".
  if (SectionPattern().Search(trimmedLine, m)) {
    line.kind = IniLine::Kind::Section;
    line.name = m.groups[1];
  } else if (KeyPattern().Search(trimmedLine, m)) {
    line.kind = IniLine::Kind::Key;
    line.name = m.groups[1];
    line.value = m.groups[2];
  }
  return line;
}

TIniFile::TIniFile(const std::string& fileName) {
  if (!fileName.empty()) Load(fileName);
}

bool TIniFile::Load(const std::string& fileName) {
  FileName = fileName;
  // Whatever goes wrong here leaves the entries read so far: the reader never fails its caller.
  try {
    const std::vector<std::string> lines = SplitLines(ReadFileBytes(fileName));
    if (lines.empty()) return false;
    Values.clear();
    std::string section;
    for (const std::string& raw : lines) {
      const std::string trimmed = TrimControl(raw);
      if (StartsWith(trimmed, ";") || StartsWith(trimmed, "#")) continue;
      IniLine line = ClassifyIniLine(trimmed);
      if (line.kind == IniLine::Kind::Section) {
        section = std::move(line.name);
        continue;
      }
      if (line.kind != IniLine::Kind::Key) continue;
      std::string name = section + "/" + line.name;
      for (const auto& entry : Values) {
        // A repeated name ends the reading; what came before it stays.
        if (SameTextAscii(entry.first, name)) return false;
      }
      Values.emplace_back(std::move(name), std::move(line.value));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string TIniFile::ReadValue(const std::string& name, const std::string& def) const {
  for (const auto& [entryName, value] : Values) {
    if (SameTextAscii(entryName, name)) return value.empty() ? def : value;
  }
  return def;
}

}  // namespace runner
