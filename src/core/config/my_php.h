#pragma once
// The products' database configuration file (my.php): PHP the panel reads and rewrites line by line,
// its password line and its port settings. What those lines look like is written here only.
#include <optional>
#include <string>
#include <vector>

namespace runner {

// The password of the first line that sets $config->db->password to a quoted string, unquoted as PHP
// reads it; nullopt when no line does.
std::optional<std::string> MyPhpPassword(const std::vector<std::string>& lines);

// Replaces the first line that names $config->db->password by the panel's own line for password;
// false when no line names it (the lines stay as they are).
bool SetMyPhpPassword(std::vector<std::string>& lines, const std::string& password);

// The line with every port setting's number replaced by port, the text around it as it was; nullopt
// when the line has none.
std::optional<std::string> RewriteMyPhpPortLine(const std::string& line, const std::string& port);

}  // namespace runner
