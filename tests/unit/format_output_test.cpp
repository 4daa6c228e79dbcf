/*
 * Pins the exact text that users and the debug console get: filled placeholders, panel output, log
 * entries and catalog lookups. Format stands on its own, while the panel, log and catalog cases
 * each make a fresh TestRuntime, call through its ctx and compare what was gathered or returned.
 * AppendOutputFormat links the two sides: it must format before it appends, so that an error
 * leaves the panel untouched.
 */
#include <gtest/gtest.h>

#include "core/base/output.h"
#include "core/i18n/catalog.h"
#include "core/util/error.h"
#include "core/util/format.h"
#include "fakes.h"

namespace runner {
namespace {

using testing::TestRuntime;

TEST(FormatTest, FillsPlaceholdersInOrder) {
  EXPECT_EQ(Format("%s版本：%s", {std::string("php"), std::string("PHP 8.2")}), "php版本：PHP 8.2");
  EXPECT_EQ(Format("%d.%d.%d", {1LL, 3LL, 5LL}), "1.3.5");
  EXPECT_EQ(Format("100%% %d", {-7LL}), "100% -7");
  // Surplus arguments are ignored, whereas a missing one throws, as the next test shows.
  EXPECT_EQ(Format("no placeholders", {std::string("extra")}), "no placeholders");
  EXPECT_EQ(Format("%s", {std::string("%d")}), "%d");  // an argument is never read as a format
}

// An argument must have the placeholder's own type, with no conversion either way: "80" does not
// fit %d, nor 80 %s. Widths such as %5d are refused as well.
TEST(FormatTest, MismatchThrowsNamingTheFormat) {
  const std::vector<std::pair<std::string, FormatArgs>> cases = {
      {"port %d", {}},
      {"port %d", {std::string("80")}},
      {"name %s", {80LL}},
      {"%s and %s", {std::string("one")}},
      {"bad %x", {std::string("a")}},
      {"trailing %", {}},
      {"%5d", {5LL}},
  };
  for (const auto& [format, args] : cases) {
    try {
      Format(format, args);
      ADD_FAILURE() << "no error for " << format;
    } catch (const RunnerError& e) {
      EXPECT_NE(std::string(e.what()).find("'" + format + "'"), std::string::npos) << e.what();
    }
  }
}

TEST(OutputTest, PanelLinesAndAppends) {
  TestRuntime rt;
  AppendOutputLine(rt.ctx, "控制面板 1.3.5");
  AppendOutput(rt.ctx, "a");
  AppendOutput(rt.ctx, "b");
  AppendOutputLine(rt.ctx, "c");
  AppendOutputLine(rt.ctx, "");
  AppendOutputFormat(rt.ctx, "成功启动服务，端口号为：%s", {std::string("8080")});
  // A line puts its break before the text, not after it. So "a" and "b" join the first line, and
  // the empty line adds a bare CR LF.
  EXPECT_EQ(rt.panel.text, "\r\n控制面板 1.3.5ab\r\nc\r\n\r\n成功启动服务，端口号为：8080");
}

TEST(OutputTest, FailedFormatAddsNothing) {
  TestRuntime rt;
  EXPECT_THROW(AppendOutputFormat(rt.ctx, "%d", {std::string("x")}), RunnerError);
  EXPECT_EQ(rt.panel.text, "");
}

TEST(DebugLogTest, HeaderOnceThenEntries) {
  TestRuntime rt;
  rt.ctx.DebugMode = 3;
  // kNoValue and an empty value differ: the first logs "x", the second "x: ".
  DebugLog(rt.ctx, "x", kNoValue);
  DebugLog(rt.ctx, "x", "");
  DebugLog(rt.ctx, "", kNoValue);
  DebugLog(rt.ctx, "> StopService", "vozuzev");
  DebugWrite(rt.ctx, "", "ok", LogPlace::SameLine);
  DebugWrite(rt.ctx, " done", kNoValue, LogPlace::SameLine);
  DebugLog(rt.ctx, "\r\nlabel\r\n", "``");
  EXPECT_EQ(rt.console.text,
            "=== Debug Console [Mode: 3] ===\r\n"
            "\r\nx"
            "\r\nx: "
            "\r\n"
            "\r\n> StopService: vozuzev"
            ": ok done"
            "\r\n\r\nlabel\r\n: ``");
  EXPECT_TRUE(rt.ctx.debugConsoleOpen);
}

TEST(DebugLogTest, NothingAtAllWhenOff) {
  // Negative modes count as off too, and the console is not even opened.
  for (int mode : {0, -1}) {
    TestRuntime rt;
    rt.ctx.DebugMode = mode;
    DebugLog(rt.ctx, "x", "y");
    DebugWrite(rt.ctx, "x", kNoValue, LogPlace::SameLine);
    EXPECT_EQ(rt.console.text, "");
    EXPECT_FALSE(rt.ctx.debugConsoleOpen);
  }
}

TEST(BoolToTextTest, Chooses) {
  EXPECT_EQ(BoolToText(true), "true");
  EXPECT_EQ(BoolToText(false), "false");
  EXPECT_EQ(BoolToText(true, "开", "关"), "开");
}

TEST(LangTest, CaseInsensitiveKeysAndEmptyValuesFallBack) {
  TestRuntime rt;
  EXPECT_EQ(Lang(rt.ctx, "UI/stop", "停止"), "停止");
  // An empty translation counts as missing, so "menu/exit" gives the caller's default.
  rt.ctx.catalog.entries = {{"UI/stop", "Stop"}, {"menu/exit", ""}, {"ui/ a", "spaced"}};
  EXPECT_EQ(Lang(rt.ctx, "UI/stop", "停止"), "Stop");
  EXPECT_EQ(Lang(rt.ctx, "ui/STOP", "停止"), "Stop");
  EXPECT_EQ(Lang(rt.ctx, "menu/exit", "退出"), "退出");
  EXPECT_EQ(Lang(rt.ctx, "ui/a", "d"), "d");  // the rest of the key must match exactly
  EXPECT_EQ(Lang(rt.ctx, "ui/ A", "d"), "spaced");
}

}  // namespace
}  // namespace runner
