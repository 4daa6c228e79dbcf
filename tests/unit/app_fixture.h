#pragma once
// Records filled by hand for a runtime in the test folder, so the flows of the panel are tested apart
// from the rules that derive the records (those have their own tests).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/context.h"
#include "core/base/inifile.h"
#include "fakes.h"

namespace runner::testing {

inline void FillRecords(TestRuntime& rt, const std::string& productId, const std::string& proId = "") {
  Context& ctx = rt.ctx;
  const std::string loc = rt.Location();
  rt.FillServerRecords();
  ctx.ApacheConfig.Port = 8080;
  ctx.MysqlConfig.Port = 3307;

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
