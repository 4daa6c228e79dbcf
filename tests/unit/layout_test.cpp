/*
 * Checks how a root location, a platform style and config.ini become the server and product paths
 * held in the context. A fixture test first calls Windows or Posix to set these three, then
 * FillServerPaths or FillProductPaths, and then compares the filled records as plain text. The
 * locations are only strings, so both styles are tested whatever system runs the tests. The
 * closing tests call NativeRelative, ReadIni and CheckAppLocation without the fixture.
 */
#include "core/config/layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/util/error.h"
#include "fakes.h"

namespace runner {
namespace {

using testing::TestRuntime;

// A context with the given style, location and config.ini content.
class LayoutTest : public ::testing::Test {
 protected:
  // The location must end in a separator, because names are joined to it directly. The runner
  // folder gets a forward slash in both styles, hence mixed results such as
  // C:\rt\runner/res\php\php.ini. The file is written before the reader is built, since TIniFile
  // reads it on construction. A second call in one test replaces style, locations and reader but
  // leaves records that were already filled as they are.
  void Setup(PlatformStyle style, const std::string& location, const std::string& ini) {
    ctx().style = style;
    ctx().OsEnvironment.Location = location;
    ctx().OsEnvironment.RunnerLocation = location + "runner/";
    rt_.Write("runner/config.ini", ini);
    ctx().Ini = std::make_unique<TIniFile>(rt_.Path("runner/config.ini"));
  }
  void Windows(const std::string& ini = "") { Setup(PlatformStyle::Windows(), "C:\\rt\\", ini); }
  void Posix(const std::string& ini = "") { Setup(PlatformStyle::Posix(), "/opt/rt/", ini); }
  Context& ctx() { return rt_.ctx; }
  TestRuntime rt_;
};

TEST_F(LayoutTest, WindowsServerPathsAreTheDesignValues) {
  // With an empty config.ini each template path falls back to its default under runner/res.
  Windows();
  FillServerPaths(ctx());
  const auto& php = ctx().PhpConfig;
  EXPECT_EQ(php.Exe, "C:\\rt\\php\\php.exe");
  EXPECT_EQ(php.IniFile, "C:\\rt\\php\\php.ini");
  EXPECT_EQ(php.IniTemplate, "C:\\rt\\runner/res\\php\\php.ini");
  EXPECT_EQ(php.LogDir, "C:\\rt\\php\\logs\\");
  const auto& apache = ctx().ApacheConfig;
  EXPECT_EQ(apache.Exe, "C:\\rt\\apache\\bin\\httpd.exe");
  EXPECT_EQ(apache.HtpasswdExe, "C:\\rt\\apache\\bin\\htpasswd.exe");
  EXPECT_EQ(apache.PasswordFile, "C:\\rt\\apache\\auth\\.htaccess");
  EXPECT_EQ(apache.ConfFile, "C:\\rt\\apache\\conf\\httpd.conf");
  EXPECT_EQ(apache.ServiceName, "vavireri");
  EXPECT_EQ(apache.ConfTemplate, "C:\\rt\\runner/res\\apache\\conf\\httpd.conf");
  EXPECT_EQ(apache.AccessTemplateDir, "C:\\rt\\runner/res\\qnaccess\\");
  EXPECT_EQ(apache.AdminerDir, "C:\\rt\\adminer\\");
  EXPECT_EQ(apache.HtdocsDir, "C:\\rt\\htdocs\\");
  EXPECT_EQ(apache.LogDir, "C:\\rt\\apache\\logs\\");
  // Filling the paths sets no running state: Status stays empty and Port stays 0.
  EXPECT_EQ(apache.Status, "");
  EXPECT_EQ(apache.Port, 0);
  const auto& mysql = ctx().MysqlConfig;
  EXPECT_EQ(mysql.Exe, "C:\\rt\\mysql\\bin\\mysqld.exe");
  EXPECT_EQ(mysql.ClientExe, "C:\\rt\\mysql\\bin\\mysql.exe");
  EXPECT_EQ(mysql.IniFile, "C:\\rt\\mysql\\my.ini");
  EXPECT_EQ(mysql.IniTemplate, "C:\\rt\\runner/res\\mysql\\my.ini");
  EXPECT_EQ(mysql.ServiceName, "vozuzev");
  EXPECT_EQ(mysql.Dir, "C:\\rt\\mysql\\");
}

TEST_F(LayoutTest, PosixServerPathsAndTemplatesFromConfigIni) {
  Posix(
      "[php]\nconfigfile = tpl\\php.ini\n[apache]\nconfigfile = tpl\\httpd.conf\nAccessFileDir = tpl\\acc\\\n"
      "[mysql]\nconfigfile = tpl\\my.ini\n");
  FillServerPaths(ctx());
  EXPECT_EQ(ctx().PhpConfig.Exe, "/opt/rt/php/php");
  EXPECT_EQ(ctx().PhpConfig.IniTemplate, "/opt/rt/runner/tpl/php.ini");
  EXPECT_EQ(ctx().PhpConfig.LogDir, "/opt/rt/php/logs/");
  EXPECT_EQ(ctx().ApacheConfig.Exe, "/opt/rt/apache/bin/httpd");
  EXPECT_EQ(ctx().ApacheConfig.HtpasswdExe, "/opt/rt/apache/bin/htpasswd");
  EXPECT_EQ(ctx().ApacheConfig.PasswordFile, "/opt/rt/apache/auth/.htaccess");
  EXPECT_EQ(ctx().ApacheConfig.ConfTemplate, "/opt/rt/runner/tpl/httpd.conf");
  EXPECT_EQ(ctx().ApacheConfig.AccessTemplateDir, "/opt/rt/runner/tpl/acc/");
  EXPECT_EQ(ctx().ApacheConfig.AdminerDir, "/opt/rt/adminer/");
  EXPECT_EQ(ctx().MysqlConfig.Exe, "/opt/rt/mysql/bin/mysqld");
  EXPECT_EQ(ctx().MysqlConfig.ClientExe, "/opt/rt/mysql/bin/mysql");
  EXPECT_EQ(ctx().MysqlConfig.IniTemplate, "/opt/rt/runner/tpl/my.ini");
  EXPECT_EQ(ctx().MysqlConfig.Dir, "/opt/rt/mysql/");
}

TEST_F(LayoutTest, EmptyConfigIniGivesTheDefaultProduct) {
  Windows();
  FillProductPaths(ctx());
  const auto& p = ctx().ProductConfig;
  // Without a product id in the file, "quarno" is used, and the folders below are built from it.
  EXPECT_EQ(p.Id, "quarno");
  EXPECT_EQ(p.Title, "");
  EXPECT_EQ(p.VersionFile, "C:\\rt\\quarno\\VERSION");
  EXPECT_EQ(p.Dir, "C:\\rt\\quarno\\");
  EXPECT_EQ(p.BinDir, "C:\\rt\\quarno\\bin\\");
  EXPECT_EQ(p.LogDir, "C:\\rt\\quarno\\tmp\\log\\");
  EXPECT_EQ(p.MyConfigFile, "C:\\rt\\quarno\\config\\my.php");
  EXPECT_EQ(p.ProId, "");
  EXPECT_EQ(p.ProDir, "");
  EXPECT_EQ(p.ProMyConfigFile, "");
  EXPECT_EQ(p.ProLogDir, "");
  EXPECT_EQ(p.InitBatFile, "");
  EXPECT_EQ(p.BackupScript, "");
  EXPECT_EQ(p.Version, "");
  // The empty professional path is left out of the list, so one file remains.
  EXPECT_EQ(ProductMyConfigFiles(ctx(), {"quarno"}),
            std::vector<std::string>{"C:\\rt\\quarno\\config\\my.php"});
}

TEST_F(LayoutTest, ProfessionalEditionAndScripts) {
  // Both passes share one runtime; the second setup overwrites config.ini and the first pass's
  // context values.
  for (bool windows : {true, false}) {
    const std::string ini =
        "[product]\nid = shop\ntitle = Shop\nproversion = shoppro\ninitbat = bin\\gen.exe\nbackfile = "
        "bin\\backup.php\n";
    windows ? Windows(ini) : Posix(ini);
    FillProductPaths(ctx());
    const auto& p = ctx().ProductConfig;
    if (windows) {
      EXPECT_EQ(p.ProDir, "C:\\rt\\shoppro\\");
      EXPECT_EQ(p.ProMyConfigFile, "C:\\rt\\shoppro\\config\\my.php");
      EXPECT_EQ(p.ProLogDir, "C:\\rt\\shoppro\\tmp\\log\\");
      EXPECT_EQ(p.InitBatFile, "C:\\rt\\shop\\bin\\gen.exe");
      EXPECT_EQ(p.BackupScript, "C:\\rt\\shop\\bin\\backup.php");
    } else {
      EXPECT_EQ(p.ProDir, "/opt/rt/shoppro/");
      EXPECT_EQ(p.ProMyConfigFile, "/opt/rt/shoppro/config/my.php");
      EXPECT_EQ(p.ProLogDir, "/opt/rt/shoppro/tmp/log/");
      // The setting bin\gen.exe loses its .exe on POSIX, while backup.php keeps its extension.
      EXPECT_EQ(p.InitBatFile, "/opt/rt/shop/bin/gen");
      EXPECT_EQ(p.BackupScript, "/opt/rt/shop/bin/backup.php");
      EXPECT_EQ(p.VersionFile, "/opt/rt/shop/VERSION");
    }
    EXPECT_EQ(p.Id, "shop");
    EXPECT_EQ(p.Title, "Shop");
    EXPECT_EQ(p.ProId, "shoppro");
    // The ids passed in select nothing for a single product: even with none, both of its files are
    // listed.
    EXPECT_EQ(ProductMyConfigFiles(ctx(), {}), (std::vector<std::string>{p.MyConfigFile, p.ProMyConfigFile}));
  }
}

TEST_F(LayoutTest, AllFillsTheBundle) {
  // The id "all" stands for three products together. The shared record keeps MyConfigFile as the
  // relative conf\db.php, and each bundle record puts its own folder in front of it. The
  // proversion setting has no effect here, and the shared record gets no folder or version file of
  // its own, though its backup script is placed under C:\rt\all\.
  Windows(
      "[product]\nid = all\ntitle = Suite\nmyconfig = conf\\db.php\nproversion = ignored\nbackfile = "
      "backup.bat\n"
      "quarnoTitle = Q\nvostrelTitle = V\npaldorTitle = P\n");
  FillProductPaths(ctx());
  const auto& p = ctx().ProductConfig;
  EXPECT_EQ(p.Id, "all");
  EXPECT_EQ(p.Title, "Suite");
  EXPECT_EQ(p.MyConfigFile, "conf\\db.php");
  EXPECT_EQ(p.ProId, "");
  EXPECT_EQ(p.Dir, "");
  EXPECT_EQ(p.VersionFile, "");
  EXPECT_EQ(p.BackupScript, "C:\\rt\\all\\backup.bat");
  // Vostrel keeps its configuration one level deeper, below system\, unlike the other two.
  EXPECT_EQ(ctx().VostrelConfig.MyConfigFile, "C:\\rt\\vostrel\\system\\conf\\db.php");
  EXPECT_EQ(ctx().QuarnoConfig.MyConfigFile, "C:\\rt\\quarno\\conf\\db.php");
  EXPECT_EQ(ctx().PaldorConfig.MyConfigFile, "C:\\rt\\paldor\\conf\\db.php");
  for (const auto& [id, title] :
       std::vector<std::pair<std::string, std::string>>{{"quarno", "Q"}, {"vostrel", "V"}, {"paldor", "P"}}) {
    const ProductSystemConfig& b = BundleRecord(ctx(), id);
    EXPECT_EQ(b.Id, id);
    EXPECT_EQ(b.Title, title);
    EXPECT_EQ(b.VersionFile, "C:\\rt\\" + id + "\\VERSION");
    EXPECT_EQ(b.Dir, "C:\\rt\\" + id + "\\");
    EXPECT_EQ(b.LogDir, "C:\\rt\\" + id + "\\tmp\\log\\");
  }
  // The files come in the order of the ids given, and a product not named is left out.
  EXPECT_EQ(ProductMyConfigFiles(ctx(), {"paldor", "quarno"}),
            (std::vector<std::string>{"C:\\rt\\paldor\\conf\\db.php", "C:\\rt\\quarno\\conf\\db.php"}));
  // "all" names the whole bundle and has no record of its own, so asking for one is an error.
  EXPECT_THROW(BundleRecord(ctx(), "all"), RunnerError);

  // Without myconfig the default relative path is used, converted to forward slashes before it is
  // joined.
  Posix("[product]\nid = all\n");
  FillProductPaths(ctx());
  EXPECT_EQ(ctx().VostrelConfig.MyConfigFile, "/opt/rt/vostrel/system/config/my.php");
  EXPECT_EQ(ctx().ProductConfig.MyConfigFile, "config/my.php");
}

// Keys are looked up without regard to case, but this value is compared exactly: "All" is an
// ordinary product with its own folder, and the bundle records stay unfilled.
TEST_F(LayoutTest, AllIsCaseSensitive) {
  Posix("[product]\nid = All\n");
  FillProductPaths(ctx());
  EXPECT_EQ(ctx().ProductConfig.Dir, "/opt/rt/All/");
  EXPECT_EQ(ctx().QuarnoConfig.Id, "");
}

TEST(NativeRelativeTest, ConvertsOnlyOnPosix) {
  TestRuntime rt;
  rt.ctx.style = PlatformStyle::Posix();
  EXPECT_EQ(NativeRelative(rt.ctx, "apache\\bin\\httpd.exe"), "apache/bin/httpd");
  // Only an .exe at the very end is dropped, so a name with .exe in the middle stays whole.
  EXPECT_EQ(NativeRelative(rt.ctx, "res\\a.exe.ini"), "res/a.exe.ini");
  EXPECT_EQ(NativeRelative(rt.ctx, "mixed/a\\b\\"), "mixed/a/b/");
  rt.ctx.style = PlatformStyle::Windows();
  EXPECT_EQ(NativeRelative(rt.ctx, "apache\\bin\\httpd.exe"), "apache\\bin\\httpd.exe");
  // The Windows style returns its input untouched, even where it mixes both slashes.
  EXPECT_EQ(NativeRelative(rt.ctx, "mixed/a\\b"), "mixed/a\\b");
}

TEST(ReadIniTest, DefaultWithoutReader) {
  TestRuntime rt;
  // No reader was put into this context, so the lookup has to cope without one and return the
  // default.
  EXPECT_EQ(ReadIni(rt.ctx, "product/id", "quarno"), "quarno");
}

TEST(CheckAppLocationTest, Table) {
  // Letters, digits, underscores, colons and both slashes are accepted, and so is an empty
  // location.
  for (const std::string good : {"C:\\rt\\", "/tmp/runner_test/rt/", "D:/A_b9/", ""}) {
    EXPECT_TRUE(CheckAppLocation(good)) << good;
  }
  for (const std::string bad :
       {"C:\\my rt\\", "C:\\rt-1\\", "C:\\rt.1\\", "C:\\运行\\", "C:\\rt\\\n", "C:\\rt\t"}) {
    EXPECT_FALSE(CheckAppLocation(bad)) << bad;
  }
}

}  // namespace
}  // namespace runner
