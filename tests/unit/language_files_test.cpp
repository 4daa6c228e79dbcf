// The shipped language files against the texts the program looks up: every key used with a literal
// default is translated in every language, and every translation keeps the placeholders of its default,
// in order (a missing "%s" drops information, an extra one or a "%d" in place of "%s" is a format error
// at run time).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/base/output.h"
#include "core/i18n/catalog.h"
#include "fakes.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Key -> every built-in default it is given, from every Lang(ctx, "key", "default") and
// LangFormat(ctx, "key", "default", args) in the sources.
std::map<std::string, std::set<std::string>> DefaultsOfEveryKey() {
  static const std::regex call(
      R"re(Lang(?:Format)?\(\s*\w+\s*,\s*"([A-Za-z]+/\w+)"\s*,\s*"((?:[^"\\]|\\.)*)"\s*[,)])re");
  std::map<std::string, std::set<std::string>> texts;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(RUNNER_SOURCE_DIR) / "src")) {
    if (entry.path().extension() != ".cpp") continue;
    const std::string source = Slurp(entry.path());
    for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
      texts[(*it)[1].str()].insert(std::regex_replace((*it)[2].str(), std::regex(R"(\\")"), "\""));
    }
  }
  return texts;
}

// Key -> its built-in default.
std::map<std::string, std::string> LookedUpTexts() {
  std::map<std::string, std::string> texts;
  for (const auto& [key, defaults] : DefaultsOfEveryKey()) texts.emplace(key, *defaults.begin());
  return texts;
}

// One key, one meaning, one default: where the sources give a key two defaults, a missing translation
// shows one text here and another there. The one key that serves two places on purpose: the menu's
// "数据库密码" and the password box's caption "更改数据库密码", one text in every language file.
TEST(LanguageFiles, EveryKeyHasOneDefault) {
  const std::set<std::string> twoPlaces = {"message/changeMySqlPassword"};
  for (const auto& [key, defaults] : DefaultsOfEveryKey()) {
    if (twoPlaces.count(key) != 0) {
      EXPECT_EQ(defaults.size(), 2u) << key;
      continue;
    }
    std::string listed;
    for (const std::string& text : defaults) listed += " \"" + text + "\"";
    EXPECT_EQ(defaults.size(), 1u) << key << " has the defaults" << listed;
  }
}

std::string Placeholders(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && (text[i + 1] == 's' || text[i + 1] == 'd')) out += text.substr(i, 2);
    if (text[i] == '%') ++i;
  }
  return out;
}

class LanguageFileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LanguageFileTest, TranslatesEveryLookedUpTextWithItsPlaceholders) {
  const std::map<std::string, std::string> texts = LookedUpTexts();
  ASSERT_GT(texts.size(), 50u) << "the source scan found too little; is RUNNER_SOURCE_DIR right?";

  testing::TestRuntime rt;
  rt.ctx.catalog.languagesFolder = std::string(RUNNER_SOURCE_DIR) + "/runtime/runner/languages";
  LoadLanguageFile(rt.ctx, GetParam());  // throws on a repeated key

  for (const auto& [key, fallback] : texts) {
    const std::string translated = Lang(rt.ctx, key, "\x01missing");
    EXPECT_NE(translated, "\x01missing") << GetParam() << " has no text for " << key;
    if (translated == "\x01missing") continue;
    EXPECT_EQ(Placeholders(translated), Placeholders(fallback))
        << GetParam() << ", " << key << ": \"" << translated << "\" against \"" << fallback << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Shipped, LanguageFileTest, ::testing::Values("zh_cn", "zh_tw", "en"));

}  // namespace
}  // namespace runner
