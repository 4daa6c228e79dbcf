#pragma once
// The rules that fill the runtime layout records from config.ini and the install location.
#include <string>
#include <vector>

#include "core/base/context.h"

namespace runner {

// The config.ini value, or def when absent, empty or no reader.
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

// The orders in which the three bundled products of "all" are visited. Each operation keeps the order
// it has always had, so its files are written and its lines appear in the same order as before.
using BundleOrder = std::vector<std::string>;
// Filling the records and reading their VERSION files.
inline const BundleOrder kBundleFillOrder = {"vostrel", "quarno", "paldor"};
// Reporting versions, the access files, the database password, and anything else that lists them.
inline const BundleOrder kBundleListOrder = {"quarno", "paldor", "vostrel"};
// The MySQL port written into my.php when a start moved MySQL to another port.
inline const BundleOrder kBundlePortChangeOrder = {"quarno", "vostrel", "paldor"};
// The MySQL port written into my.php when the server files are regenerated.
inline const BundleOrder kBundleRegenerateOrder = {"paldor", "quarno", "vostrel"};

// The products' database configuration files (my.php): for a single product its own, then the
// professional edition's when there is one; for "all" those of the bundle ids in the order given.
std::vector<std::string> ProductMyConfigFiles(const Context& ctx, const BundleOrder& bundleOrder);

// The bundle record of an id ("quarno", "vostrel", "paldor").
const ProductSystemConfig& BundleRecord(const Context& ctx, const std::string& id);
ProductSystemConfig& BundleRecord(Context& ctx, const std::string& id);

// True when every character is an ASCII letter, digit, "_", "\", "/" or ":".
bool CheckAppLocation(const std::string& path);

}  // namespace runner
