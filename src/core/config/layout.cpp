#include "core/config/layout.h"

#include "core/util/error.h"
#include "core/util/text.h"

namespace runner {

namespace {

// Separators only: for folder names such as a product id, where a trailing ".exe" is part of the name.
std::string NativeSeparators(const Context& ctx, const std::string& windowsRelative) {
  return ctx.style.separator == '/' ? ToForwardSlashes(windowsRelative) : windowsRelative;
}

// Location + a relative constant or config.ini value, in native form.
std::string UnderLocation(const Context& ctx, const std::string& windowsRelative) {
  // Location ends with a separator, so joining is enough: "/opt/app/" and "php\php.exe" give
  // "/opt/app/php/php" where the style uses "/" and strips ".exe".
  return ctx.OsEnvironment.Location + NativeRelative(ctx, windowsRelative);
}

std::string UnderRunner(const Context& ctx, const std::string& windowsRelative) {
  return ctx.OsEnvironment.RunnerLocation + NativeRelative(ctx, windowsRelative);
}

// The folder of a product (or edition) id, ending with the separator.
std::string ProductFolder(const Context& ctx, const std::string& id) {
  return ctx.OsEnvironment.Location + NativeSeparators(ctx, id) + ctx.style.separator;
}

// A file under a product folder named by an optional config.ini value; empty when the value is.
std::string OptionalProductFile(const Context& ctx, const std::string& id, const std::string& relative) {
  // Without the test for empty, an unset value would turn into the path of the product folder
  // itself.
  return relative.empty() ? std::string() : ProductFolder(ctx, id) + NativeRelative(ctx, relative);
}

// One lookup for the const and the mutable context.
template <typename Ctx>
auto& BundleRecordOf(Ctx& ctx, const std::string& id) {
  // The auto& return type keeps the constness of the context, so a const context yields a const
  // record.
  if (id == "quarno") return ctx.QuarnoConfig;
  if (id == "vostrel") return ctx.VostrelConfig;
  if (id == "paldor") return ctx.PaldorConfig;
  throw RunnerError("Unknown product id \"" + id + "\" of the bundle");
}

void FillBundleRecord(Context& ctx, const std::string& id, const std::string& myConfig) {
  ProductSystemConfig& rec = BundleRecordOf(ctx, id);
  // The record is built afresh and moved in at the end, so no path from an earlier fill survives.
  // Version is carried over because it is not derived here.
  ProductSystemConfig fresh;
  fresh.Version = rec.Version;
  fresh.Id = id;
  fresh.Title = ReadIni(ctx, "product/" + id + "Title", "");
  fresh.VersionFile = ProductFolder(ctx, id) + "VERSION";
  // The vostrel product keeps its database configuration under its system folder.
  const std::string sub = id == "vostrel" ? NativeRelative(ctx, "system\\") : std::string();
  // myConfig arrives in native form already, so only the extra folder is converted. For "vostrel"
  // and "config/my.php" the result is Location + "vostrel/system/config/my.php".
  fresh.MyConfigFile = ProductFolder(ctx, id) + sub + myConfig;
  fresh.Dir = ProductFolder(ctx, id);
  fresh.LogDir = ProductFolder(ctx, id) + NativeRelative(ctx, "tmp\\log\\");
  rec = std::move(fresh);
}

}  // namespace

std::string ReadIni(const Context& ctx, const std::string& name, const std::string& def) {
  return ctx.Ini ? ctx.Ini->ReadValue(name, def) : def;
}

std::string NativeRelative(const Context& ctx, const std::string& windowsRelative) {
  std::string path = NativeSeparators(ctx, windowsRelative);
  constexpr std::string_view kExe = ".exe";
  // The length test keeps the subtraction from wrapping below zero on short paths. The comparison
  // is case-sensitive, so ".EXE" stays.
  if (ctx.style.stripExe && path.size() >= kExe.size() &&
      path.compare(path.size() - kExe.size(), kExe.size(), kExe) == 0) {
    path.resize(path.size() - kExe.size());
  }
  return path;
}

void FillServerPaths(Context& ctx) {
  PhpConfigRecord& php = ctx.PhpConfig;
  php.Exe = UnderLocation(ctx, "php\\php.exe");
  php.IniFile = UnderLocation(ctx, "php\\php.ini");
  php.IniTemplate = UnderRunner(ctx, ReadIni(ctx, "php/configfile", "res\\php\\php.ini"));
  php.LogDir = UnderLocation(ctx, "php\\logs\\");
  php.MailDir = UnderLocation(ctx, "mail\\");

  ApacheConfigRecord& apache = ctx.ApacheConfig;
  apache.Exe = UnderLocation(ctx, "apache\\bin\\httpd.exe");
  apache.ConfFile = UnderLocation(ctx, "apache\\conf\\httpd.conf");
  apache.ConfTemplate = UnderRunner(ctx, ReadIni(ctx, "apache/configfile", "res\\apache\\conf\\httpd.conf"));
  apache.ServiceName = kApacheServiceName;
  apache.HtpasswdExe = UnderLocation(ctx, "apache\\bin\\htpasswd.exe");
  apache.PasswordFile = UnderLocation(ctx, "apache\\auth\\.htaccess");
  apache.AccessTemplateDir = UnderRunner(ctx, ReadIni(ctx, "apache/AccessFileDir", "res\\qnaccess\\"));
  apache.AdminerDir = UnderLocation(ctx, "adminer\\");
  apache.HtdocsDir = UnderLocation(ctx, "htdocs\\");
  apache.LogDir = UnderLocation(ctx, "apache\\logs\\");
  apache.OpensslExe = UnderLocation(ctx, "apache\\bin\\openssl.exe");
  apache.SslDir = UnderLocation(ctx, "apache\\conf\\ssl\\");
  apache.SslKeyDir = UnderLocation(ctx, "apache\\conf\\ssl\\private\\");
  apache.CaCertificateFile = apache.SslDir + "ca.crt";
  apache.CaKeyFile = apache.SslKeyDir + "ca.key";
  apache.CertificateFile = apache.SslDir + "server.crt";
  apache.KeyFile = apache.SslKeyDir + "server.key";

  MysqlConfigRecord& mysql = ctx.MysqlConfig;
  mysql.Exe = UnderLocation(ctx, "mysql\\bin\\mysqld.exe");
  mysql.ClientExe = UnderLocation(ctx, "mysql\\bin\\mysql.exe");
  mysql.IniFile = UnderLocation(ctx, "mysql\\my.ini");
  mysql.IniTemplate = UnderRunner(ctx, ReadIni(ctx, "mysql/configfile", "res\\mysql\\my.ini"));
  mysql.ServiceName = kMysqlServiceName;
  mysql.Dir = UnderLocation(ctx, "mysql\\");
}

void FillProductPaths(Context& ctx) {
  ProductSystemConfig product;
  // The whole record is replaced at the end, so the version already known has to be copied across
  // first.
  product.Version = ctx.ProductConfig.Version;
  product.Id = ReadIni(ctx, "product/id", "quarno");
  product.Title = ReadIni(ctx, "product/title", "");
  const std::string myConfig = NativeRelative(ctx, ReadIni(ctx, "product/myconfig", "config\\my.php"));
  // This refers into product, so it must not be used once product has been moved into the context.
  const std::string& id = product.Id;

  // For the bundle, the folder, version file and log fields of this record keep their defaults;
  // the three bundle records hold those paths instead.
  if (id != kAllProducts) {
    const std::string folder = ProductFolder(ctx, id);
    product.VersionFile = folder + "VERSION";
    product.Dir = folder;
    product.BinDir = folder + NativeRelative(ctx, "bin\\");
    product.LogDir = folder + NativeRelative(ctx, "tmp\\log\\");
    product.ProId = ReadIni(ctx, "product/proversion", "");
    product.MyConfigFile = folder + myConfig;
    // The second edition is optional. It uses the same relative configuration path under its own
    // folder, and its fields stay at their defaults when no id is given.
    if (!product.ProId.empty()) {
      const std::string proFolder = ProductFolder(ctx, product.ProId);
      product.ProDir = proFolder;
      product.ProMyConfigFile = proFolder + myConfig;
      product.ProLogDir = proFolder + NativeRelative(ctx, "tmp\\log\\");
    }
  } else {
    // The bundle keeps only the relative path; each product applies it under its own folder.
    product.MyConfigFile = myConfig;
    for (const std::string& bundleId : kBundleFillOrder) FillBundleRecord(ctx, bundleId, myConfig);
  }

  // These two apply to the bundle as well, where the id itself serves as the folder name:
  // "init.bat" becomes Location + "all", a separator and "init.bat".
  product.InitBatFile = OptionalProductFile(ctx, id, ReadIni(ctx, "product/initbat", ""));
  product.BackupScript = OptionalProductFile(ctx, id, ReadIni(ctx, "product/backfile", ""));
  ctx.ProductConfig = std::move(product);
}

std::vector<std::string> ProductMyConfigFiles(const Context& ctx, const BundleOrder& bundleOrder) {
  std::vector<std::string> files;
  const ProductSystemConfig& product = ctx.ProductConfig;
  // The bundle's own MyConfigFile is only a relative path, so the full paths come from the bundle
  // records. For a single product bundleOrder is not looked at.
  if (product.Id == kAllProducts) {
    for (const std::string& id : bundleOrder) files.push_back(BundleRecord(ctx, id).MyConfigFile);
    return files;
  }
  files.push_back(product.MyConfigFile);
  if (!product.ProId.empty()) files.push_back(product.ProMyConfigFile);
  return files;
}

const ProductSystemConfig& BundleRecord(const Context& ctx, const std::string& id) {
  return BundleRecordOf(ctx, id);
}

ProductSystemConfig& BundleRecord(Context& ctx, const std::string& id) { return BundleRecordOf(ctx, id); }

bool CheckAppLocation(const std::string& path) {
  for (char c : path) {
    // Explicit ranges keep the result independent of the locale. "C:\app_1" passes, "C:\my app"
    // fails at the space, and dots, hyphens and non-ASCII bytes fail too; an empty path passes.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '_' || c == '\\' || c == '/' || c == ':';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace runner
