#include "core/links/links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "fakes.h"

namespace runner::testing {
namespace {

class LinksTest : public ::testing::Test {
 protected:
  void SetUp() override { FillRecords(rt, "quarno"); }
  TestRuntime rt;
  Context& ctx = rt.ctx;
};

TEST_F(LinksTest, TheVisitAlwaysNamesThePort) {
  ctx.UserConfiguration.EnableApacheAuth = false;
  ctx.ApacheConfig.Port = 80;
  VisitProduct(ctx);
  EXPECT_EQ(rt.shell.urls, std::vector<std::string>{"http://127.0.0.1:80/"});
}

TEST_F(LinksTest, TheAccountTravelsAsDataAndIsMaskedInTheLog) {
  ctx.DebugMode = 1;
  ctx.UserConfiguration.EnableApacheAuth = true;
  ctx.UserConfiguration.ApacheAuthAccount = "a@b:c";
  ctx.UserConfiguration.ApacheAuthPassword = "p@ss/w?d#x";
  ctx.ApacheConfig.Port = 8081;  // a port moved away from the configured one
  ctx.Ini->Values = {{"product/main", "quarno/www/"}};
  VisitProduct(ctx);
  EXPECT_EQ(rt.shell.urls,
            std::vector<std::string>{"http://a%40b%3Ac:p%40ss%2Fw%3Fd%23x@127.0.0.1:8081/quarno/www/"});
  EXPECT_NE(rt.console.text.find("\r\n\r\nOpenUrl> http://a%40b%3Ac:******@127.0.0.1:8081/quarno/www/\r\n"),
            std::string::npos)
      << rt.console.text;
  EXPECT_EQ(rt.console.text.find("p%40ss"), std::string::npos);
}

TEST_F(LinksTest, TheDatabaseOpensOnlyWhileBothServicesRun) {
  ctx.ApacheConfig.Status = "running";
  ctx.MysqlConfig.Status = "stopped";
  OpenDatabase(ctx);
  EXPECT_TRUE(rt.shell.urls.empty());
  EXPECT_EQ(rt.prompter.messages, std::vector<std::string>{"服务已经停止，点击“启动”按钮来启动服务。"});
  ctx.MysqlConfig.Status = "running";
  ctx.UserConfiguration.ApacheAuthAccount = "admin";  // never in the database address
  OpenDatabase(ctx);
  EXPECT_EQ(rt.shell.urls, std::vector<std::string>{"http://127.0.0.1:8080/adminer"});
}

TEST_F(LinksTest, HelpLinksFollowConfigIniOrFallBackToTheMakersSite) {
  const std::string site = LinkUrl(ctx, Link::Official);
  EXPECT_EQ(site.rfind("https://", 0), 0u);
  for (Link link : {Link::Help, Link::Faq, Link::Forum}) EXPECT_EQ(LinkUrl(ctx, link), site);
  EXPECT_EQ(LinkUrl(ctx, Link::Xampp), "https://www.apachefriends.org/");
  EXPECT_EQ(LinkUrl(ctx, Link::FlowChart).rfind(site, 0), 0u) << "a page of the maker's manual";

  ctx.Ini->Values = {{"product/official", "http://o"},
                     {"product/helpdocument", "http://h"},
                     {"product/feedback", "not an address"},
                     {"product/forum", "http://f"}};
  OpenLink(ctx, Link::Official);
  OpenLink(ctx, Link::Help);
  OpenLink(ctx, Link::Faq);
  OpenLink(ctx, Link::Forum);
  EXPECT_EQ(rt.shell.urls, (std::vector<std::string>{"http://o", "http://h", "not an address", "http://f"}));
}

// Without a browser the user is told what could not be opened, the password masked.
TEST_F(LinksTest, AnAddressThatCannotBeOpenedIsNamedWithThePasswordMasked) {
  rt.shell.opens = false;
  ctx.UserConfiguration.EnableApacheAuth = true;
  ctx.UserConfiguration.ApacheAuthAccount = "admin";
  ctx.UserConfiguration.ApacheAuthPassword = "S3cret";
  ctx.ApacheConfig.Port = 8081;
  ctx.ApacheConfig.Status = ctx.MysqlConfig.Status = "running";
  VisitProduct(ctx);
  OpenDatabase(ctx);
  OpenLink(ctx, Link::Xampp);
  EXPECT_EQ(rt.shell.urls.front(), "http://admin:S3cret@127.0.0.1:8081/");
  EXPECT_EQ(rt.prompter.messages, (std::vector<std::string>{"无法打开：http://admin:******@127.0.0.1:8081/",
                                                            "无法打开：http://127.0.0.1:8081/adminer",
                                                            "无法打开：https://www.apachefriends.org/"}));
}

}  // namespace
}  // namespace runner::testing
