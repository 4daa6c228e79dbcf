#pragma once
// Ports follow into every file that names them.
#include <string>

#include "core/base/context.h"

namespace runner {

void SetConfigPort(Context& ctx, const std::string& serviceName);

// Rewrites port numbers in one file; file errors are caught and logged ("   Can not open file.").
bool UpdateConfigPort(Context& ctx, const std::string& serviceName, const std::string& configFile);

// Whether FixConfigFiles writes httpd.conf too.
enum class ApacheFile {
  Now,
  AtApachesStart,  // a start: written once its port is settled, right before Apache starts
};

// my.ini, php.ini, httpd.conf, then the MySQL port into the products' my.php files.
void FixConfigFiles(Context& ctx, ApacheFile apache = ApacheFile::Now);

}  // namespace runner
