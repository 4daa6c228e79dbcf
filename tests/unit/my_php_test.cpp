// my.php's lines: the password line the panel writes, and the password it reads back from it.
#include "core/config/my_php.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runner {
namespace {

using Lines = std::vector<std::string>;

TEST(MyPhpTest, SettingThePasswordReplacesTheFirstLineThatNamesIt) {
  struct Case {
    Lines before, after;
  };
  const std::vector<Case> cases = {
      {{"<?php", "    $config->db->password = 'old'; // db", "$x = 1;"},
       {"<?php", "$config->db->password    = 'n\\'w';", "$x = 1;"}},
      // A line that only mentions it (a comment) is the first that names it.
      {{"// $config->db->password = 'disabled';", "$config->db->password = 'old';"},
       {"$config->db->password    = 'n\\'w';", "$config->db->password = 'old';"}},
  };
  for (const Case& c : cases) {
    Lines lines = c.before;
    EXPECT_TRUE(SetMyPhpPassword(lines, "n'w"));
    EXPECT_EQ(lines, c.after);
  }
  Lines none = {"<?php", "$x = 1;"};
  EXPECT_FALSE(SetMyPhpPassword(none, "new"));
  EXPECT_EQ(none, (Lines{"<?php", "$x = 1;"}));
}

TEST(MyPhpTest, AWrittenPasswordReadsBackAsItWas) {
  for (const std::string password : {"plain", "it's", "back\\slash\\", "$dollar\"quote", "\\'", ""}) {
    Lines lines = {"<?php", "$config->db->password = 'old';"};
    ASSERT_TRUE(SetMyPhpPassword(lines, password));
    EXPECT_EQ(MyPhpPassword(lines), password) << lines[1];
  }
  EXPECT_EQ(MyPhpPassword({"<?php", "$config->db->user = 'root';"}), std::nullopt);
}

}  // namespace
}  // namespace runner
