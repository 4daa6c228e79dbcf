#pragma once
// The reader of config.ini: read once, looked up by "section/key" without regard to case.
#include <string>
#include <utility>
#include <vector>

namespace runner {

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
