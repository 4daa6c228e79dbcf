// Server files from templates, and ports rewritten in the products' my.php files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/base/lines.h"
#include "core/ports/port_rewrite.h"
#include "core/serverconf/templates.h"
#include "core/util/error.h"
#include "core/util/regex.h"
#include "fakes.h"

namespace runner {
namespace {

// A runtime with its records filled the way the layout fills them, ports 8080 and 3307.
class ServerFilesTest : public ::testing::Test {
 protected:
  // Runs before each test body, so a test can still change ports, ids or paths. The ports are set
  // after FillServerRecords, so that call cannot override them.
  ServerFilesTest() {
    const std::string loc = rt.Location();
    rt.FillServerRecords();
    ctx.ApacheConfig.Port = 8080;
    ctx.MysqlConfig.Port = 3307;
    ctx.ProductConfig.Id = "quarno";
    // The selected product and the quarno record name the same file, so a test can work with
    // either.
    ctx.ProductConfig.MyConfigFile = loc + "quarno/config/my.php";
    for (auto [record, id] :
         {std::pair{&ctx.QuarnoConfig, "quarno"}, std::pair{&ctx.VostrelConfig, "vostrel"},
          std::pair{&ctx.PaldorConfig, "paldor"}}) {
      record->Id = id;
      record->MyConfigFile = loc + id + "/config/my.php";
    }
    // The folders of the generated files are part of the runtime; the templates only fill them.
    for (const char* folder : {"mysql", "php", "apache/conf", "htdocs"}) {
      std::filesystem::create_directories(rt.root / folder);
    }
  }

  // All three templates get the same bytes, so one expected text serves for each generated file.
  void WriteTemplates(const std::string& bytes) {
    for (const char* t :
         {"runner/res/mysql/my.ini", "runner/res/php/php.ini", "runner/res/apache/conf/httpd.conf"}) {
      rt.Write(t, bytes);
    }
  }

  // Where each text first appears in the log; npos when it does not.
  std::size_t LogAt(const std::string& text) const { return rt.console.text.find(text); }

  // Tells a file that was left alone from one replaced by identical content: a replacement is a
  // new file with another identity, which reading the text would not reveal.
  std::uint64_t Inode(const std::string& relative) const { return testing::FileIdentity(rt.Path(relative)); }

  // The context is a reference into the member before it, so these two must keep their order.
  testing::TestRuntime rt;
  Context& ctx = rt.ctx;
};

using TemplatesTest = ServerFilesTest;

// The fifth line holds near misses: lower case, an unclosed name, an unknown name and a lone
// percent sign. They must come out unchanged, since server files use percent signs of their own.
// The last line gets a line end although the template has none.
TEST_F(TemplatesTest, FillsEveryPlaceholderWhereverItStands) {
  ctx.UserConfiguration.EnableApacheAuth = false;
  rt.Write("runner/res/mysql/my.ini",
           "ServerRoot \"%APP_LOCATION%apache\"\n"
           "Listen %APACHE_PORT%\r\n"
           "port=%MYSQL_PORT% again=%MYSQL_PORT%\n"
           "id=%PRODUCT_ID%\n"
           "%mysql_port% %MYSQL_PORT %OTHER% MYSQL_PORT%% 100%\n"
           "<Directory>\n"
           "    %AUTH_CONFIG%\n"
           "</Directory>");
  FixConfigFile(ctx, ctx.MysqlConfig.IniTemplate, ctx.MysqlConfig.IniFile);
  EXPECT_EQ(rt.Read("mysql/my.ini"), "ServerRoot \"" + rt.Location() +
                                         "apache\"\r\n"
                                         "Listen 8080\r\n"
                                         "port=3307 again=3307\r\n"
                                         "id=quarno\r\n"
                                         "%mysql_port% %MYSQL_PORT %OTHER% MYSQL_PORT%% 100%\r\n"
                                         "<Directory>\r\n"
                                         "    Require all granted\r\n"
                                         "</Directory>\r\n");
}

// The block is inserted as plain text where the placeholder stands, so the template's four blanks
// precede its first line only. With authentication off it is a single line, which makes the
// indentation look complete.
TEST_F(TemplatesTest, AccessBlockIndentsItsFirstLineOnlyAndNamesTheProduct) {
  rt.Write("runner/res/qnaccess/.qnaccess", "# top\n    %AUTH_CONFIG%\n# end\n");
  const std::string dest = rt.Path("htdocs/.qnaccess");
  ctx.UserConfiguration.EnableApacheAuth = true;
  FixConfigFile(ctx, rt.Path("runner/res/qnaccess/.qnaccess"), dest);
  const std::string on = rt.Read("htdocs/.qnaccess");
  EXPECT_EQ(on,
            "# top\r\n"
            "    AuthName \"quarno runner authentication required\"\r\n"
            "AuthType Basic\r\n"
            "AuthUserFile \"" +
                rt.Location() +
                "apache/auth/.htaccess\"\r\n"
                "Require valid-user\r\n"
                "# end\r\n");

  ctx.UserConfiguration.EnableApacheAuth = false;
  FixConfigFile(ctx, rt.Path("runner/res/qnaccess/.qnaccess"), dest);
  EXPECT_EQ(rt.Read("htdocs/.qnaccess"), "# top\r\n    Require all granted\r\n# end\r\n");

  ctx.UserConfiguration.EnableApacheAuth = true;
  ctx.ProductConfig.Id = "all";
  const std::string block = AccessBlock(ctx);
  // Cuts the block at its first line end, so only the line that names the product is compared.
  EXPECT_EQ(block.substr(0, block.find("\r\n")), "AuthName \"all runner authentication required\"");
}

// Backslashes in the record are turned around for the Apache file.
TEST_F(TemplatesTest, ThePasswordFileIsNamedWithForwardSlashes) {
  ctx.ApacheConfig.PasswordFile = "C:\\rt\\apache\\auth\\.htaccess";
  EXPECT_NE(AccessBlock(ctx).find("AuthUserFile \"C:/rt/apache/auth/.htaccess\"\r\n"), std::string::npos);
}

// Each value goes in at its own step: what the location brings in is filled later on, what the access
// block brings in never is.
TEST_F(TemplatesTest, ReplacesInItsFixedOrder) {
  // The location goes in first and brings a port placeholder that the later port step fills,
  // giving "/x/3307/". The product id goes in after the location step, so the placeholder it
  // carries stays as text. The paths of template and destination were filled by the fixture, so
  // changing the location here alters only the text.
  ctx.OsEnvironment.Location = "/x/%MYSQL_PORT%/";
  ctx.ProductConfig.Id = "%APP_LOCATION%";
  ctx.UserConfiguration.EnableApacheAuth = true;
  rt.Write("runner/res/php/php.ini", "%APP_LOCATION% %PRODUCT_ID%\n%AUTH_CONFIG%\n");
  FixConfigFile(ctx, ctx.PhpConfig.IniTemplate, ctx.PhpConfig.IniFile);
  const std::string result = rt.Read("php/php.ini");
  EXPECT_EQ(result.substr(0, result.find("\r\n")), "/x/3307/ %APP_LOCATION%");
  EXPECT_NE(result.find("AuthName \"%APP_LOCATION% runner authentication required\""), std::string::npos);
}

TEST_F(TemplatesTest, CopiesForeignBytesAndBomAndTurnsEveryBreakIntoCrLf) {
  // The bytes after the mark are not valid UTF-8 and must pass through untouched, so the text may
  // not be decoded and encoded again. A lone CR, a CRLF and a lone LF each end one line:
  // "x=1\r\n\ny" therefore keeps one empty line between the two settings.
  rt.Write("runner/res/php/php.ini", "\xEF\xBB\xBF; \xC4\xE3\xBA\xC3\rx=1\r\n\ny=%MYSQL_PORT%\xB2\xE2");
  FixConfigFile(ctx, ctx.PhpConfig.IniTemplate, ctx.PhpConfig.IniFile);
  EXPECT_EQ(rt.Read("php/php.ini"), "\xEF\xBB\xBF; \xC4\xE3\xBA\xC3\r\nx=1\r\n\r\ny=3307\xB2\xE2\r\n");
}

// An empty template has no lines, so no line end is added either. The old content has to go, which
// shows that the file is written and not skipped.
TEST_F(TemplatesTest, AnEmptyTemplateGivesAnEmptyFile) {
  rt.Write("runner/res/php/php.ini", "");
  rt.Write("php/php.ini", "old\r\n");
  FixConfigFile(ctx, ctx.PhpConfig.IniTemplate, ctx.PhpConfig.IniFile);
  EXPECT_TRUE(rt.Exists("php/php.ini"));
  EXPECT_EQ(rt.Read("php/php.ini"), "");
}

TEST_F(TemplatesTest, LogsSourceDestinationAndSaved) {
  // The log is only checked with the debug mode on. Its heading is printed once, before the first
  // entry.
  ctx.DebugMode = 1;
  rt.Write("runner/res/php/php.ini", "x\n");
  FixConfigFile(ctx, ctx.PhpConfig.IniTemplate, ctx.PhpConfig.IniFile);
  EXPECT_EQ(rt.console.text,
            "=== Debug Console [Mode: 1] ===\r\n"
            "\r\n"
            "\r\n> FixConfigFile"
            "\r\n    src: " +
                ctx.PhpConfig.IniTemplate + "\r\n    dest:" + ctx.PhpConfig.IniFile + "\r\n    saved! |<");
}

TEST_F(TemplatesTest, ADestinationThatCannotBeWrittenRaisesAndIsNotLoggedAsSaved) {
  ctx.DebugMode = 1;
  rt.Write("runner/res/php/php.ini", "x\n");
  // Writing a file below "php.ini" turns that name into a folder, which makes the destination
  // impossible to write.
  rt.Write("php/php.ini/keep.txt", "keep");  // a folder stands where the file belongs
  try {
    FixConfigFile(ctx, ctx.PhpConfig.IniTemplate, ctx.PhpConfig.IniFile);
    FAIL() << "no error";
  } catch (const RunnerError& e) {
    EXPECT_NE(std::string(e.what()).find(ctx.PhpConfig.IniFile), std::string::npos) << e.what();
  }
  EXPECT_EQ(rt.Read("php/php.ini/keep.txt"), "keep");
  // The "saved!" entry must come after the write has succeeded, so the log cannot claim a file
  // that was not written.
  EXPECT_EQ(LogAt("saved!"), std::string::npos);
}

TEST_F(TemplatesTest, FixConfigFilesRegeneratesTheServerFilesThenThePortOfEveryProduct) {
  ctx.DebugMode = 1;
  ctx.ProductConfig.Id = "all";
  // The MySQL port stands in all three templates, so each output proves that its file went through
  // the placeholder step.
  WriteTemplates("port=%MYSQL_PORT%\n");
  for (const char* id : {"quarno", "vostrel", "paldor"})
    rt.Write(std::string(id) + "/config/my.php", "$port = 3306;\n");
  FixConfigFiles(ctx);
  for (const char* file : {"mysql/my.ini", "php/php.ini", "apache/conf/httpd.conf"}) {
    EXPECT_EQ(rt.Read(file), "port=3307\r\n") << file;
  }
  for (const char* id : {"quarno", "vostrel", "paldor"}) {
    EXPECT_EQ(rt.Read(std::string(id) + "/config/my.php"), "$port = 3307;\r\n") << id;
  }
  // The order is read from the positions of the log entries: the three server files first, then
  // paldor, quarno and vostrel. A change of the MySQL port visits the products in another order,
  // as a later test shows.
  const std::size_t mysql = LogAt("dest:" + ctx.MysqlConfig.IniFile);
  const std::size_t php = LogAt("dest:" + ctx.PhpConfig.IniFile);
  const std::size_t apache = LogAt("dest:" + ctx.ApacheConfig.ConfFile);
  const std::size_t paldor = LogAt("configFile: " + ctx.PaldorConfig.MyConfigFile);
  const std::size_t quarno = LogAt("configFile: " + ctx.QuarnoConfig.MyConfigFile);
  const std::size_t vostrel = LogAt("configFile: " + ctx.VostrelConfig.MyConfigFile);
  EXPECT_LT(mysql, php);
  EXPECT_LT(php, apache);
  EXPECT_LT(apache, paldor);
  EXPECT_LT(paldor, quarno);
  EXPECT_LT(quarno, vostrel);
  // Completes the chain of comparisons: as vostrel was found and each earlier position is smaller,
  // none of the others can be npos.
  EXPECT_NE(vostrel, std::string::npos);
}

// The MySQL file is generated first, so its missing template ends the run before any other file
// changes. The old contents are compared whole, including their line ends.
TEST_F(TemplatesTest, AMissingMysqlTemplateStopsBeforeThePhpAndApacheFiles) {
  WriteTemplates("new\n");
  std::filesystem::remove(rt.Path("runner/res/mysql/my.ini"));
  rt.Write("php/php.ini", "old php\r\n");
  rt.Write("apache/conf/httpd.conf", "old apache\r\n");
  rt.Write("quarno/config/my.php", "$port = 3306;\r\n");
  try {
    FixConfigFiles(ctx);
    FAIL() << "no error";
  } catch (const RunnerError& e) {
    EXPECT_NE(std::string(e.what()).find(ctx.MysqlConfig.IniTemplate), std::string::npos) << e.what();
  }
  EXPECT_EQ(rt.Read("php/php.ini"), "old php\r\n");
  EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), "old apache\r\n");
  EXPECT_EQ(rt.Read("quarno/config/my.php"), "$port = 3306;\r\n");
  EXPECT_FALSE(rt.Exists("mysql/my.ini"));
}

// Line and expected text come without a line end; the test writes LF and expects CRLF. The name
// becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct PortCase {
  const char* name;
  const char* service;
  std::string line;
  std::string expected;
};

// ctest lists a case by its name, not by its bytes.
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

// Combines the prepared runtime with a parameter, so each case runs in a fresh one.
class PortLineTest : public ServerFilesTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortLineTest, RewritesTheLineAsExpected) {
  const PortCase& c = GetParam();
  rt.Write("quarno/config/my.php", c.line + "\n");
  const bool rewritten = UpdateConfigPort(ctx, c.service, ctx.ProductConfig.MyConfigFile);
  EXPECT_EQ(rt.Read("quarno/config/my.php"), c.expected + "\r\n");
  // The result tells whether a port was rewritten, not whether the file changed: a line without a
  // port returns false although its LF still becomes CRLF.
  EXPECT_EQ(rewritten, c.line != c.expected);
}

// The name before the number may be any text ending in "port", and the search is greedy, so the
// last "port" followed by a number wins, even one inside a comment. "Listen" takes nothing before
// it along, so several on a line are each replaced. At least one blank must follow the name, which
// is why "port=3306" stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Lines, PortLineTest,
    ::testing::Values(
        PortCase{"ArrowWithBlanksAndQuotes", kMysqlServiceName, "$config->db->port     = '3306';",
                 "$config->db->port     = '3307';"},
        PortCase{"ArrayKeyQuoteAndBracket", kMysqlServiceName, "$config['db']['port'] = 3306;",
                 "$config['db']['port'] = 3307;"},
        PortCase{"IndentedListen", kApacheServiceName, "    Listen 80", "    Listen 8080"},
        PortCase{"CommentAfterTheValueStays", kMysqlServiceName, "$config->db->port = '3306'; // local",
                 "$config->db->port = '3307'; // local"},
        PortCase{"LastPortWithANumberWins", kMysqlServiceName, "$config->db->port = '3306'; // port 1",
                 "$config->db->port = '3306'; // port 3307"},
        PortCase{"AnyWordEndingInPort", kMysqlServiceName, "report 5", "report 3307"},
        PortCase{"TabsAroundTheEquals", kMysqlServiceName, "port\t=\t3306", "port\t=\t3307"},
        PortCase{"EveryListenOnTheLine", kApacheServiceName, "Listen 80 Listen 81",
                 "Listen 8080 Listen 8080"},
        PortCase{"ValueNotANumber", kMysqlServiceName, "$config->db->port = '';", "$config->db->port = '';"},
        PortCase{"CapitalPort", kMysqlServiceName, "$config->db->Port = 3306;", "$config->db->Port = 3306;"},
        PortCase{"LowerCaseListen", kApacheServiceName, "listen 80", "listen 80"},
        PortCase{"NoBlankBeforeTheEquals", kMysqlServiceName, "port=3306", "port=3306"}),
    [](const auto& info) { return std::string(info.param.name); });

using PortRewriteTest = ServerFilesTest;

// Compares the whole log, so only the line that changed may be listed; the "<?php" line is not.
TEST_F(PortRewriteTest, LogsEachRewrittenLineOldThenNewOnOneConsoleLine) {
  ctx.DebugMode = 1;
  rt.Write("quarno/config/my.php", "<?php\n$config->db->port = '3306';\n");
  UpdateConfigPort(ctx, kMysqlServiceName, ctx.ProductConfig.MyConfigFile);
  EXPECT_EQ(rt.console.text,
            "=== Debug Console [Mode: 1] ===\r\n"
            "\r\n> UpdateConfigPort: serviceName: vozuzev, configFile: " +
                ctx.ProductConfig.MyConfigFile +
                "\r\n * $config->db->port = '3306'; > $config->db->port = '3307';");
}

// An unchanged identity shows that no write took place, not even one with the same empty content.
TEST_F(PortRewriteTest, AZeroByteFileIsNotWritten) {
  rt.Write("quarno/config/my.php", "");
  const std::uint64_t before = Inode("quarno/config/my.php");
  EXPECT_FALSE(UpdateConfigPort(ctx, kMysqlServiceName, ctx.ProductConfig.MyConfigFile));
  EXPECT_EQ(Inode("quarno/config/my.php"), before);
  EXPECT_EQ(rt.Read("quarno/config/my.php"), "");
}

// Without a port the function returns false but still normalises the line ends, here a lone CR and
// a lone LF.
TEST_F(PortRewriteTest, AFileWithoutAMatchIsWrittenBackWithCrLf) {
  rt.Write("quarno/config/my.php", "<?php\r$a = 1;\n");
  EXPECT_FALSE(UpdateConfigPort(ctx, kMysqlServiceName, ctx.ProductConfig.MyConfigFile));
  EXPECT_EQ(rt.Read("quarno/config/my.php"), "<?php\r\n$a = 1;\r\n");
}

// A missing product file is only logged, while a missing template raises an error. Products may be
// absent, so the remaining files must still be updated.
TEST_F(PortRewriteTest, AMissingFileIsLoggedAndTheNextFileStillFollows) {
  ctx.DebugMode = 1;
  ctx.ProductConfig.Id = "all";
  WriteTemplates("port=%MYSQL_PORT%\n");
  rt.Write("vostrel/config/my.php", "$port = 3306;\n");
  rt.Write("paldor/config/my.php", "$port = 3306;\n");
  // A new MySQL port regenerates php.ini and then my.ini, besides the product files. The Apache
  // file is left out, although its template exists.
  SetConfigPort(ctx, kMysqlServiceName);
  EXPECT_FALSE(rt.Exists("quarno/config/my.php"));
  EXPECT_EQ(rt.Read("vostrel/config/my.php"), "$port = 3307;\r\n");
  EXPECT_EQ(rt.Read("paldor/config/my.php"), "$port = 3307;\r\n");
  EXPECT_EQ(rt.Read("php/php.ini"), "port=3307\r\n");
  EXPECT_EQ(rt.Read("mysql/my.ini"), "port=3307\r\n");
  EXPECT_FALSE(rt.Exists("apache/conf/httpd.conf"));

  const std::string quarnoLine =
      "\r\n> UpdateConfigPort: serviceName: vozuzev, configFile: " + ctx.QuarnoConfig.MyConfigFile;
  // The next entry follows directly after the failure message, which shows that the loop went on
  // to another product.
  EXPECT_NE(LogAt(quarnoLine + "\r\n   Can not open file.\r\n> UpdateConfigPort"), std::string::npos)
      << rt.console.text;
  EXPECT_NE(LogAt("> SetConfigPort: serviceName:vozuzev"), std::string::npos);
  EXPECT_LT(LogAt("dest:" + ctx.PhpConfig.IniFile), LogAt("dest:" + ctx.MysqlConfig.IniFile));
  EXPECT_LT(LogAt(ctx.QuarnoConfig.MyConfigFile), LogAt(ctx.VostrelConfig.MyConfigFile));
  EXPECT_LT(LogAt(ctx.VostrelConfig.MyConfigFile), LogAt(ctx.PaldorConfig.MyConfigFile));
}

// The product file keeps its single LF, so it was not even written back with the same port.
TEST_F(PortRewriteTest, TheApachePortRegeneratesHttpdConfAlone) {
  WriteTemplates("Listen %APACHE_PORT%\n");
  rt.Write("quarno/config/my.php", "$port = 3306;\n");
  SetConfigPort(ctx, kApacheServiceName);
  EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), "Listen 8080\r\n");
  EXPECT_FALSE(rt.Exists("php/php.ini"));
  EXPECT_FALSE(rt.Exists("mysql/my.ini"));
  EXPECT_EQ(rt.Read("quarno/config/my.php"), "$port = 3306;\n");
}

TEST_F(PortRewriteTest, ASingleProductWithAProfessionalEditionUpdatesBoth) {
  WriteTemplates("x\n");
  // The selected product stays "quarno"; setting the second edition's id and file is what adds its
  // my.php to the update.
  ctx.ProductConfig.ProId = "quarnopro";
  ctx.ProductConfig.ProMyConfigFile = rt.Path("quarno/pro/config/my.php");
  rt.Write("quarno/config/my.php", "$port = 3306;\n");
  rt.Write("quarno/pro/config/my.php", "$port = 3306;\n");
  SetConfigPort(ctx, kMysqlServiceName);
  EXPECT_EQ(rt.Read("quarno/config/my.php"), "$port = 3307;\r\n");
  EXPECT_EQ(rt.Read("quarno/pro/config/my.php"), "$port = 3307;\r\n");
}

// What the rewrite must give, by the defining pattern itself: greedy, searched anywhere in the line,
// every match replaced in place. Only fit for short lines: on long ones it backtracks for seconds.
std::string RewrittenByThePattern(const std::string& line, const std::string& port) {
  // Group 1 is the name with everything before it, group 2 the separators, group 3 the number and
  // group 4 the closing signs. Only group 3 is replaced. It takes six digits at most, so "port
  // 1234567" becomes "port 33077": the seventh digit is left over and copied.
  static const Regex pattern("(.*port|Listen)('?\\]?[ \\t\\n\\r\\f]+=?[ \\t\\n\\r\\f]*'?)(\\d{1,6})('?;?)");
  Regex::Match m;
  std::string rebuilt;
  std::size_t copied = 0;
  // Each match holds at least one digit, so the position moves forward each time and the loop
  // ends. The text between two matches is copied as it stands.
  while (copied <= line.size() && pattern.Search(line, m, copied)) {
    rebuilt.append(line, copied, m.begin - copied);
    rebuilt += m.groups[1] + m.groups[2] + port + m.groups[4];
    copied = m.end;
  }
  // Adds what follows the last match, or the whole line when there was none. The position may
  // equal the length, in which case nothing is added.
  rebuilt.append(line, copied, std::string::npos);
  return rebuilt;
}

TEST_F(PortRewriteTest, EveryLineIsRewrittenAsTheGreedyPatternWouldRewriteIt) {
  // Lines built from the pieces that matter to the pattern, so that names, separators, numbers and
  // their near misses meet in every order.
  const std::vector<std::string> pieces = {
      "port",    "port", "Listen", "Listen", "Port",      "listen",   "por", "t", "'",
      "]",       " ",    " ",      "\t",     "\f",        "=",        ";",   "1", "23",
      "1234567", "x",    "report", "//",     "port = 12", "Listen 8", " = '"};
  // The fixed seed gives the same lines on each run, so a failure can be repeated. The remainder
  // is used because the generator's numbers are set by the standard, while those of the library's
  // distributions may differ between platforms.
  std::mt19937 random(20261215);
  std::vector<std::string> lines;
  for (int i = 0; i < 4000; ++i) {
    std::string line;
    const int count = 1 + static_cast<int>(random() % 12);
    // Names listed twice among the pieces are drawn twice as often, which yields more lines that
    // hold a setting. No piece contains CR or LF, so each built line stays one line in the file.
    for (int j = 0; j < count; ++j) line += pieces[random() % pieces.size()];
    lines.push_back(line);
  }
  rt.Write("quarno/config/my.php", JoinLines(lines));
  UpdateConfigPort(ctx, kMysqlServiceName, ctx.ProductConfig.MyConfigFile);
  const std::vector<std::string> rewritten = ReadLines(ctx.ProductConfig.MyConfigFile);
  // Must stop the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(rewritten.size(), lines.size());
  int changed = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // "Listen" also gets 3307 here: the service decides which port is written, not which of the
    // two names is looked for.
    EXPECT_EQ(rewritten[i], RewrittenByThePattern(lines[i], "3307")) << "line: " << lines[i];
    if (rewritten[i] != lines[i]) ++changed;
  }
  // Comparing unchanged lines would pass even if nothing were ever rewritten, so a minimum of real
  // changes is required.
  EXPECT_GT(changed, 400) << "too few lines held a setting to tell anything";
}

// A long line without a setting used to cost the pattern time growing with the square of its length.
TEST_F(PortRewriteTest, ALongLineIsHandledLikeAShortOne) {
  // The last "p" joins "ort" to form the only "port", and no number follows it, so the line must
  // come back unchanged after many possible starts.
  const std::string longLine = "$config->db->name = '" + std::string(40000, 'p') + "ort x';";
  // The final "report" has no number behind it, so the search must fall back across the long run
  // of blanks to the real setting at the front.
  const std::string longSetting = "$config['db']['port'] = 3306; // " + std::string(40000, ' ') + "report";
  rt.Write("quarno/config/my.php", longLine + "\n" + longSetting + "\n$config->db->port = 3306;\n");
  EXPECT_TRUE(UpdateConfigPort(ctx, kMysqlServiceName, ctx.ProductConfig.MyConfigFile));
  EXPECT_EQ(rt.Read("quarno/config/my.php"), longLine + "\r\n$config['db']['port'] = 3307; // " +
                                                 std::string(40000, ' ') +
                                                 "report\r\n$config->db->port = 3307;\r\n");
}

TEST_F(TemplatesTest, RegeneratingUnchangedFilesLeavesThemAlone) {
  WriteTemplates("port=%MYSQL_PORT%\n");
  // Already holds the right port and CRLF line ends, so even the first run has nothing to change
  // here.
  rt.Write("quarno/config/my.php", "$config->db->port = 3307;\r\n");
  const std::vector<std::string> files = {"mysql/my.ini", "php/php.ini", "apache/conf/httpd.conf",
                                          "quarno/config/my.php"};
  // The first run creates the server files; the identities are taken after it, so the second run
  // is the one being judged.
  FixConfigFiles(ctx);
  std::vector<std::uint64_t> before;
  for (const std::string& file : files) before.push_back(Inode(file));
  FixConfigFiles(ctx);
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Inode(files[i]), before[i]) << files[i];

  ctx.MysqlConfig.Port = 3308;  // a change is still written, as a new file in one step
  FixConfigFiles(ctx);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A new identity shows that the file was replaced and not overwritten in place. All four
    // change, because each contains the MySQL port.
    EXPECT_NE(Inode(files[i]), before[i]) << files[i];
    EXPECT_NE(rt.Read(files[i]).find("3308"), std::string::npos) << files[i];
  }
}

}  // namespace
}  // namespace runner
