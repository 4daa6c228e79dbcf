#pragma once
// The reader of config.ini: read once, looked up by "section/key" without regard to case.
#include <string>
#include <utility>
#include <vector>

namespace runner {

// One trimmed, non-comment line of the INI-like files (config.ini and the language files): a section
// header ("[" ... "]" anywhere, first "[" to last "]"), else a key line (the first word followed by
// optional blanks and "="; the value is the rest after the blanks), else nothing.
struct IniLine {
  enum class Kind { None, Section, Key };
  Kind kind = Kind::None;
  std::string name;   // section name or key
  std::string value;  // key lines only
};
IniLine ClassifyIniLine(const std::string& trimmedLine);

class TIniFile {
 public:
  // Never fails because of the file: missing or unreadable leaves the table empty.
  explicit TIniFile(const std::string& fileName);

  // True when the file had at least one line and was read to its end.
  bool Load(const std::string& fileName);

  // The stored value, or def when absent or empty.
  std::string ReadValue(const std::string& name, const std::string& def) const;

  std::string FileName;
  std::vector<std::pair<std::string, std::string>> Values;  // name ("section/key") and value
};

}  // namespace runner
