#pragma once
// The rules that fill the runtime layout records from config.ini and the install location.
#include <string>
#include <vector>

#include "core/context.h"

namespace runner {

// "RV" of the design: the config.ini value, or def when absent, empty or no reader.
std::string ReadIni(const Context& ctx, const std::string& name, const std::string& def);

// A relative path written the Windows way ("apache\bin\httpd.exe", a config.ini value) in native form:
// on POSIX every "\" becomes "/" and a trailing ".exe" goes.
std::string NativeRelative(const Context& ctx, const std::string& windowsRelative);

// Every path field of PhpConfig, ApacheConfig and MysqlConfig and the two service names
// (not Status, Port or Version).
void FillServerPaths(Context& ctx);

// ProductConfig (and for "all" the three bundle records): Id, Title and every path field, InitBatFile
// and BackupScript. Versions are read by InitRuntimeLayout.
void FillProductPaths(Context& ctx);

// The products' database configuration files (my.php): for a single product its own, then the
// professional edition's when there is one; for "all" those of the bundle ids in the order given
// ("quarno", "vostrel", "paldor" in some order; callers differ in the order they need).
std::vector<std::string> ProductMyConfigFiles(const Context& ctx, const std::vector<std::string>& bundleOrder);

// The bundle record of an id ("quarno", "vostrel", "paldor").
const ProductSystemConfig& BundleRecord(const Context& ctx, const std::string& id);

// True when every character is an ASCII letter, digit, "_", "\", "/" or ":".
bool CheckAppLocation(const std::string& path);

}  // namespace runner
