#pragma once
// Records filled by hand for a runtime in the test folder, so the flows of the panel are tested apart
// from the rules that derive the records (those have their own tests).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/config/inifile.h"
#include "core/context.h"
#include "fakes.h"

namespace runner::testing {

inline void FillRecords(TestRuntime& rt, const std::string& productId, const std::string& proId = "") {
  Context& ctx = rt.ctx;
  const std::string loc = rt.Location();
  ctx.OsEnvironment.Exe = ctx.exePath;
  ctx.OsEnvironment.Location = loc;
  ctx.OsEnvironment.RunnerLocation = loc + "runner/";
  ctx.OsEnvironment.ConfigIniFile = loc + "runner/config.ini";
  ctx.OsEnvironment.UserConfigFile = loc + "runner/config.user.json";

  ctx.PhpConfig.Exe = loc + "php/php";
  ctx.PhpConfig.LogDir = loc + "php/logs/";

  ApacheConfigRecord& apache = ctx.ApacheConfig;
  apache.Exe = loc + "apache/bin/httpd";
  apache.HtpasswdExe = loc + "apache/bin/htpasswd";
  apache.PasswordFile = loc + "apache/auth/.htaccess";
  apache.ServiceName = "vavireri";
  apache.Port = 8080;
  apache.AccessTemplateDir = loc + "runner/res/qnaccess/";
  apache.AdminerDir = loc + "adminer/";
  apache.HtdocsDir = loc + "htdocs/";
  apache.LogDir = loc + "apache/logs/";

  MysqlConfigRecord& mysql = ctx.MysqlConfig;
  mysql.Exe = loc + "mysql/bin/mysqld";
  mysql.ClientExe = loc + "mysql/bin/mysql";
  mysql.ServiceName = "vozuzev";
  mysql.Port = 3307;
  mysql.Dir = loc + "mysql/";

  ProductSystemConfig& product = ctx.ProductConfig;
  product.Id = productId;
  product.Title = "Quarno Title";
  if (productId == "all") {
    product.MyConfigFile = "config/my.php";
    for (const char* id : {"quarno", "vostrel", "paldor"}) {
      ProductSystemConfig& bundle = id == std::string("quarno")    ? ctx.QuarnoConfig
                                    : id == std::string("vostrel") ? ctx.VostrelConfig
                                                                   : ctx.PaldorConfig;
      bundle.Id = id;
      bundle.Title = std::string(id) + " title";
      bundle.Dir = loc + id + "/";
      bundle.LogDir = loc + id + "/tmp/log/";
      bundle.MyConfigFile = loc + id + (bundle.Id == "vostrel" ? "/system/" : "/") + "config/my.php";
    }
  } else {
    product.Dir = loc + productId + "/";
    product.LogDir = loc + productId + "/tmp/log/";
    product.MyConfigFile = loc + productId + "/config/my.php";
    if (!proId.empty()) {
      product.ProId = proId;
      product.ProDir = loc + proId + "/";
      product.ProMyConfigFile = loc + proId + "/config/my.php";
      product.ProLogDir = loc + proId + "/tmp/log/";
    }
  }
  ctx.Ini = std::make_unique<TIniFile>("");
}

}  // namespace runner::testing
