// The texts of the main window: the table in the current language, the product name, the log menu,
// the access row and the language switch.
#include "core/lifecycle/texts.h"

#include <gtest/gtest.h>

#include "core/i18n/catalog.h"
#include "core/util/error.h"
#include "fakes.h"
#include "runner_version.h"

namespace runner {
namespace {

using testing::TestRuntime;

// Computes the window's texts from a context the tests fill in, and compares them with the
// built-in Chinese defaults or with catalog entries. Entries are keyed "section/name", and most
// tests add them straight to the catalog, while the last loads language files through the runtime.
// Texts are returned as a value, so a test computes them again after changing the context.
class TextsTest : public ::testing::Test {
 protected:
  TextsTest() {
    // The id selects the catalog entry for the product's name, here "product/quarno".
    ctx().ProductConfig.Id = "quarno";
    ctx().UserConfiguration.ApacheAuthAccount = "admin";
    ctx().UserConfiguration.ApacheAuthPassword = "s3cret";
  }
  Context& ctx() { return rt.ctx; }
  void Entry(const std::string& key, const std::string& value) {
    ctx().catalog.entries.push_back({key, value});
  }
  // The window as designed: start enabled, stop disabled.
  MainWindowTexts Stopped() { return ComputeMainWindowTexts(ctx(), true, "启动", false, "已停止"); }

  TestRuntime rt;
};

TEST_F(TextsTest, BuiltInDefaultsWithoutProductName) {
  MainWindowTexts t = Stopped();
  // With neither a title nor a catalog entry the name is empty, so the captions below carry only
  // their fixed words.
  EXPECT_EQ(t.title, std::string("集成运行环境 ") + kRunnerVersion);
  EXPECT_EQ(t.visit, "访问");
  EXPECT_EQ(t.official, "官网");
  EXPECT_EQ(t.backup, "备份");
  EXPECT_EQ(t.database, "数 据 库");
  EXPECT_EQ(t.flowChart, "流 程 图");
  EXPECT_EQ(t.confirmMysqlPassword, "数据库密码");
  EXPECT_EQ(t.changeAuthAccount, "Apache 访问密码");
  EXPECT_EQ(t.runCaption, "启动");
  EXPECT_EQ(t.stopCaption, "已停止");
  EXPECT_EQ(t.authToggle, "启用 Apache 用户访问验证");
  EXPECT_EQ(t.authLabel, "用户名:admin 密码:******");
  EXPECT_EQ(t.productLog.caption, "日志");
  EXPECT_TRUE(t.productLog.visible);
  EXPECT_FALSE(t.productProLog.visible);
  EXPECT_FALSE(t.all3Log.visible);
}

TEST_F(TextsTest, ProductNameFromCatalogBeforeTitle) {
  // The configured title is the fallback; once the catalog has an entry for the id, that name wins
  // in every caption checked below.
  ctx().ProductConfig.Title = "QN";
  EXPECT_EQ(ProductName(ctx()), "QN");
  EXPECT_EQ(Stopped().title, std::string("QN集成运行环境 ") + kRunnerVersion);

  Entry("product/quarno", "Quarno");
  MainWindowTexts t = Stopped();
  EXPECT_EQ(ProductName(ctx()), "Quarno");
  EXPECT_EQ(t.title, std::string("Quarno集成运行环境 ") + kRunnerVersion);
  EXPECT_EQ(t.visit, "访问Quarno");
  EXPECT_EQ(t.official, "Quarno官网");
  EXPECT_EQ(t.backup, "备份Quarno");
  EXPECT_EQ(t.productLog.caption, "Quarno日志");
}

TEST_F(TextsTest, ProfessionalEditionShowsItsLogItem) {
  Entry("product/quarno", "Quarno");
  // A professional id is enough to show the second log item, whose caption still uses the name of
  // the ordinary product.
  ctx().ProductConfig.ProId = "quarnopro";
  MainWindowTexts t = Stopped();
  EXPECT_TRUE(t.productProLog.visible);
  EXPECT_EQ(t.productProLog.caption, "Quarno专业版日志");
  EXPECT_FALSE(t.all3Log.visible);
}

TEST_F(TextsTest, AllNamesTheThreeProductsByTheirTitles) {
  // With the id "all" the three log items stand for one product each, so the second shows Vostrel
  // instead of a professional edition.
  ctx().ProductConfig.Id = "all";
  ctx().ProductConfig.ProId = "ignored";
  ctx().QuarnoConfig.Title = "Quarno";
  ctx().VostrelConfig.Title = "Vostrel";
  ctx().PaldorConfig.Title = "Paldor";
  // This entry would win for a single product; here the configured title must be used, giving
  // "Quarno log" and not "NotTheTitle log".
  Entry("product/quarno", "NotTheTitle");
  Entry("menu/productLog", "%s log");
  MainWindowTexts t = Stopped();
  EXPECT_EQ(t.productLog.caption, "Quarno log");
  EXPECT_EQ(t.productProLog.caption, "Vostrel log");
  EXPECT_EQ(t.all3Log.caption, "Paldor log");
  EXPECT_TRUE(t.productLog.visible && t.productProLog.visible && t.all3Log.visible);
}

TEST_F(TextsTest, ButtonsFollowTheirEnabledFlagsAndKeepCaptionsWithoutEntries) {
  // Running: start disabled, stop enabled. Without entries the captions stay as they are.
  MainWindowTexts t = ComputeMainWindowTexts(ctx(), false, "正在运行", true, "停止");
  EXPECT_EQ(t.runCaption, "正在运行");
  EXPECT_EQ(t.stopCaption, "停止");

  // "UI/running" is the run state's key; the language switch reads "UI/runing".
  Entry("UI/running", "Running");
  Entry("UI/stop", "Stop");
  // The disabled start button looks for "UI/runing", which has no entry yet, so the caption passed
  // in survives. The enabled stop button finds "UI/stop".
  t = ComputeMainWindowTexts(ctx(), false, "正在运行", true, "停止");
  EXPECT_EQ(t.runCaption, "正在运行");
  EXPECT_EQ(t.stopCaption, "Stop");

  Entry("UI/runing", "Running!");
  Entry("UI/startQuarno", "Start");
  Entry("UI/stopped", "Stopped");
  t = ComputeMainWindowTexts(ctx(), false, "正在运行", true, "停止");
  EXPECT_EQ(t.runCaption, "Running!");
  // The flags are now reversed: an enabled start reads "UI/startQuarno" and a disabled stop reads
  // "UI/stopped".
  t = Stopped();
  EXPECT_EQ(t.runCaption, "Start");
  EXPECT_EQ(t.stopCaption, "Stopped");
}

TEST_F(TextsTest, TranslatedFormats) {
  Entry("ui/titleFormat", "Panel");  // fewer placeholders: the extra arguments are left out
  Entry("ui/apacheInfoLabel", "User: %s Password: %s");
  MainWindowTexts t = Stopped();
  EXPECT_EQ(t.title, "Panel");
  EXPECT_EQ(t.authLabel, "User: admin Password: ******");
}

TEST_F(TextsTest, FormatThatDoesNotFitIsAnError) {
  // Too few placeholders are tolerated, but a format asking for more values than it gets, or for a
  // number where a text is given, must throw.
  for (const char* format : {"%s %s %s", "%d %s", "%x"}) {
    // Assigning the whole list, where the other tests append, leaves one bad format in the catalog
    // per round, so an earlier one cannot cause the throw.
    ctx().catalog.entries = {{"UI/visitProduct", format}};
    EXPECT_THROW(Stopped(), RunnerError) << format;
  }
  // The label has two values, the user name and the mask, so the third placeholder has nothing to
  // show.
  ctx().catalog.entries = {{"ui/apacheInfoLabel", "%s%s%s"}};
  EXPECT_THROW(ComputeAuthInfo(ctx()), RunnerError);
}

TEST_F(TextsTest, AuthInfoFollowsTheSettings) {
  AuthInfoView on = ComputeAuthInfo(ctx());
  EXPECT_TRUE(on.checked);
  EXPECT_TRUE(on.maroon);
  EXPECT_TRUE(on.changeEnabled);
  EXPECT_EQ(on.label, "用户名:admin 密码:******");

  ctx().UserConfiguration.EnableApacheAuth = false;
  AuthInfoView off = ComputeAuthInfo(ctx());
  EXPECT_FALSE(off.checked);
  EXPECT_FALSE(off.maroon);
  EXPECT_FALSE(off.changeEnabled);
  // The label may change when the check is off, but the password must not appear in it then
  // either.
  EXPECT_EQ(off.label.find("s3cret"), std::string::npos);
}

TEST_F(TextsTest, SelectLanguageLoadsAndStoresTheCode) {
  rt.Write("runner/languages/zh_cn.ini", "[UI]\r\nstop=停止\r\n");
  rt.Write("runner/languages/en.ini", "[UI]\r\nstop=Stop\r\n[menu]\r\nexit=Exit\r\n");
  // The code is the file's name without its extension, and the folder is passed with its trailing
  // slash.
  LoadLanguages(ctx(), "zh_cn", rt.Location() + "runner/");

  SelectLanguage(ctx(), "en");
  EXPECT_EQ(ctx().UserConfiguration.Language, "en");
  EXPECT_EQ(ctx().catalog.currentCode, "en");
  // The key "exit" in section [menu] exists only in the English file, so this text shows that the
  // catalog itself was replaced and not just its code.
  EXPECT_EQ(Stopped().exit, "Exit");

  // A language that cannot be loaded leaves the user's language as it was.
  EXPECT_THROW(SelectLanguage(ctx(), "fr"), RunnerError);
  // No file exists for "fr", so loading must fail before the setting is stored; otherwise the user
  // would be left with a language that cannot be loaded.
  EXPECT_EQ(ctx().UserConfiguration.Language, "en");
}

}  // namespace
}  // namespace runner
