// The port dialog and the account dialog.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui_fixture.h"

namespace runner::testing {
namespace {

// Starts each test with both servers stopped, ports 8081 and 3308 set and the dialog open. The two
// file copies let a test show that an action wrote nothing.
class PortDialogTest : public PanelTest {
 protected:
  void SetUp() override {
    Create();
    form->show();
    // Stopped servers take new ports at once (while one runs, see honest_state_test).
    ctx.ApacheConfig.Status = ctx.MysqlConfig.Status = "stopped";
    // Set before the dialog is shown, since the tests expect its fields to hold these values from
    // the start.
    ctx.UserConfiguration.ApachePort = 8081;
    ctx.UserConfiguration.MysqlPort = 3308;
    ctx.UserConfiguration.AutoChangePort = true;
    portDialog->show();
    // Read after the windows are up, so whatever opening them writes belongs to the baseline.
    saved = rt.Read("runner/config.user.json");
    httpdConf = rt.Read("apache/conf/httpd.conf");
  }
  // setText does not ask a validator, so this also puts in values the keyboard could not, such as
  // an empty or oversized port.
  void Type(const std::string& apache, const std::string& mysql) {
    portDialog->Edit1->setText(QString::fromStdString(apache));
    portDialog->Edit2->setText(QString::fromStdString(mysql));
  }
  std::string saved, httpdConf;
};

// The ports differ from each other, so swapped fields would show. Sizes and positions are compared
// exactly: moving a control means changing these numbers too.
TEST_F(PortDialogTest, ShowsTheSavedSettingsAndItsCaptions) {
  TConfigPortDialog& d = *portDialog;
  EXPECT_EQ(Text(d.Edit1->text()), "8081");
  EXPECT_EQ(Text(d.Edit2->text()), "3308");
  EXPECT_TRUE(d.CheckBox1->isChecked());
  EXPECT_EQ(Text(d.windowTitle()), "配置端口");
  EXPECT_EQ(Text(d.Label1->text()), "apache 端口");
  EXPECT_EQ(Text(d.Label2->text()), "mysql 端口");
  EXPECT_EQ(Text(d.Button1->text()), "确定");
  EXPECT_EQ(Text(d.CheckBox1->text()), "自动更改端口号");
  EXPECT_FALSE(d.NetworkCheckBox->isChecked());
  EXPECT_EQ(Text(d.NetworkCheckBox->text()), "为其他电脑提供服务（HTTPS）");
  EXPECT_FALSE(d.NetworkNoteLabel->isVisible());  // nothing runs
  // The network row goes between the check box and the button.
  EXPECT_EQ(d.size(), QSize(241, 350));
  EXPECT_EQ(d.Edit1->geometry(), QRect(24, 40, 176, 32));
  EXPECT_EQ(d.UpDown2->geometry(), QRect(198, 104, 17, 32));
  EXPECT_EQ(d.Button1->geometry(), QRect(23, 288, 192, 41));
}

TEST_F(PortDialogTest, ConfirmingStoresAndSavesButRewritesNoServerFile) {
  // Both ports and the check box differ from the values of SetUp, so none of the checks below can
  // pass on an old value.
  Type("8080", "3307");
  portDialog->CheckBox1->setChecked(false);
  portDialog->Button1->click();
  EXPECT_FALSE(portDialog->isVisible());
  EXPECT_EQ(ctx.UserConfiguration.ApachePort, 8080);
  // Each port has to arrive in two places, the user's configuration and the server's own.
  EXPECT_EQ(ctx.ApacheConfig.Port, 8080);
  EXPECT_EQ(ctx.UserConfiguration.MysqlPort, 3307);
  EXPECT_EQ(ctx.MysqlConfig.Port, 3307);
  EXPECT_FALSE(ctx.UserConfiguration.AutoChangePort);
  const std::string now = rt.Read("runner/config.user.json");
  // Looks for the digits anywhere in the file, not under a certain key; the file is shown when
  // they are missing.
  EXPECT_NE(now.find("8080"), std::string::npos) << now;
  EXPECT_NE(now.find("3307"), std::string::npos) << now;
  EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), httpdConf);
  EXPECT_TRUE(rt.prompter.messages.empty());
}

// An empty or out-of-range field is named in a message; the dialog stays open and neither port is
// stored, also when only the second field is wrong.
TEST_F(PortDialogTest, AFieldWithoutAPortIsNamedAndNothingIsStored) {
  struct Case {
    std::string apache, mysql, message;
  };
  // The first two cases fail on the apache field. The others have a good apache port, 8080, so
  // finding 8081 still stored proves that it was not taken before the mysql field was checked.
  // 99999999999 does not fit 32 bits and must be quoted as typed.
  const Case cases[] = {
      {"", "3307", "apache 端口的值“”无效：端口号必须是 1 到 65535 之间的整数。"},
      {"0", "3307", "apache 端口的值“0”无效：端口号必须是 1 到 65535 之间的整数。"},
      {"8080", "70000", "mysql 端口的值“70000”无效：端口号必须是 1 到 65535 之间的整数。"},
      {"8080", "99999999999", "mysql 端口的值“99999999999”无效：端口号必须是 1 到 65535 之间的整数。"},
      {"8080", "", "mysql 端口的值“”无效：端口号必须是 1 到 65535 之间的整数。"},
  };
  for (const Case& c : cases) {
    // The prompter collects messages over the whole test. Cleared here, the list compared below
    // must hold exactly the one message of this case.
    rt.prompter.messages.clear();
    Type(c.apache, c.mysql);
    portDialog->Button1->click();
    EXPECT_EQ(rt.prompter.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(portDialog->isVisible());
    EXPECT_EQ(ctx.UserConfiguration.ApachePort, 8081);
    EXPECT_EQ(ctx.UserConfiguration.MysqlPort, 3308);
    EXPECT_EQ(rt.Read("runner/config.user.json"), saved);
  }
}

// A user whose servers cannot listen below 1024 is told so, and nothing is stored.
TEST_F(PortDialogTest, APortBelowWhatThisUserMayUseIsRefusedWithTheReason) {
  // The faked prober now reports 1024 as the lowest port this user may use.
  rt.prober.lowest = 1024;
  Type("80", "3307");
  portDialog->Button1->click();
  EXPECT_EQ(
      rt.prompter.messages,
      std::vector<std::string>{"apache 端口的值“80”无效：当前用户无权使用 1024 以下的端口，请使用 1024 到 "
                               "65535 之间的端口，或以管理员身份运行。"});
  EXPECT_TRUE(portDialog->isVisible());
  EXPECT_EQ(ctx.UserConfiguration.ApachePort, 8081);
  EXPECT_EQ(rt.Read("runner/config.user.json"), saved);

  rt.prompter.messages.clear();
  // The limit itself is allowed: 1024 passes where 80 was refused, and the dialog was left open
  // for this second try.
  Type("1024", "3307");
  portDialog->Button1->click();
  EXPECT_TRUE(rt.prompter.messages.empty());
  EXPECT_EQ(ctx.UserConfiguration.ApachePort, 1024);
}

// The same port for both servers is refused; a port another program holds is named, and saved only
// when the user keeps it for later.
TEST_F(PortDialogTest, OnePortForBothIsRefusedAndABusyPortIsNamedBeforeItIsSaved) {
  // No port is marked busy yet, so the refusal can only come from the two fields being equal.
  Type("8090", "8090");
  portDialog->Button1->click();
  EXPECT_EQ(
      rt.prompter.messages,
      std::vector<std::string>{"Apache 和 MySQL 不能使用同一个端口 8090：后启动的那个会因端口被占用而失败。"
                               "请为它们各选一个端口。"});
  EXPECT_TRUE(portDialog->isVisible());
  EXPECT_EQ(rt.Read("runner/config.user.json"), saved);

  rt.prompter.messages.clear();
  // From here 8090 counts as held by another program, and the mysql port differs, so only the busy
  // port is left to ask about.
  rt.prober.busy = {8090};
  Type("8090", "3307");
  rt.prompter.yesNoAnswers = {false};
  portDialog->Button1->click();
  // An ASSERT, because the next line reads the first question and must not run on an empty list.
  ASSERT_EQ(rt.prompter.questions.size(), 1u);
  // rfind from position 0 that finds 0 means "starts with"; what follows the question is left open
  // and printed on failure.
  EXPECT_EQ(rt.prompter.questions[0].rfind("端口 8090 已被其他程序占用。\n仍然保存吗？", 0), 0u)
      << rt.prompter.questions[0];
  EXPECT_TRUE(portDialog->isVisible()) << "No: the user picks another port";
  EXPECT_EQ(rt.Read("runner/config.user.json"), saved);

  // The refused dialog still holds 8090 and 3307, so a second click with the other answer is
  // enough.
  rt.prompter.yesNoAnswers = {true};
  portDialog->Button1->click();
  EXPECT_FALSE(portDialog->isVisible());
  EXPECT_EQ(ctx.UserConfiguration.ApachePort, 8090);
  EXPECT_NE(rt.Read("runner/config.user.json").find("8090"), std::string::npos);
  EXPECT_TRUE(rt.prompter.messages.empty()) << "named once, in the question";
}

// Covers typing and the arrows, which the tests using Type pass by.
TEST_F(PortDialogTest, FieldsTakeDigitsOnlyAndTheArrowsStepOverTheWholePortRange) {
  portDialog->Edit1->clear();
  // Real key events: the letter, the dash and the blank are dropped, and "8a0-8 0" leaves 8080.
  QTest::keyClicks(portDialog->Edit1, "8a0-8 0");
  EXPECT_EQ(Text(portDialog->Edit1->text()), "8080");
  portDialog->UpDown1->Step(1);
  EXPECT_EQ(Text(portDialog->Edit1->text()), "8081") << "a typed port is kept, not clamped";

  // Both ends of the range: a step up from 65535 and one down from 1 change nothing.
  Type("65535", "1");
  portDialog->UpDown1->Step(1);
  portDialog->UpDown2->Step(-1);
  EXPECT_EQ(Text(portDialog->Edit1->text()), "65535");
  EXPECT_EQ(Text(portDialog->Edit2->text()), "1");

  portDialog->Edit2->clear();  // nothing typed: the arrows go on from where they were
  // The last position was 1, so the step from the emptied field gives 2.
  portDialog->UpDown2->Step(1);
  EXPECT_EQ(Text(portDialog->Edit2->text()), "2");
}

// Serving other computers needs the account: with the protection off it is refused and nothing is
// stored. While Apache runs the dialog says it waits for the next start, and confirming says so too.
TEST_F(PortDialogTest, ServingOtherComputersIsRefusedWithoutTheAccountAndWaitsForTheNextStart) {
  // The protection is switched off while the dialog is open, so the refusal must follow the
  // setting at the click.
  ctx.UserConfiguration.EnableApacheAuth = false;
  portDialog->NetworkCheckBox->setChecked(true);
  portDialog->Button1->click();
  EXPECT_EQ(rt.prompter.messages,
            std::vector<std::string>{"访问验证已关闭：请先开启访问验证，再为其他电脑提供服务。"});
  EXPECT_TRUE(portDialog->isVisible());
  EXPECT_FALSE(ctx.UserConfiguration.ServeNetwork);
  EXPECT_EQ(rt.Read("runner/config.user.json"), saved);

  rt.prompter.messages.clear();
  ctx.UserConfiguration.EnableApacheAuth = true;
  ctx.ApacheConfig.Status = "running";
  ctx.UserConfiguration.ApachePort = 80;  // the port it runs on: only the network's note
  // Closed and shown again after the status changed, because the note is expected at a fresh
  // showing.
  portDialog->reject();
  portDialog->show();
  EXPECT_TRUE(portDialog->NetworkNoteLabel->isVisible());
  EXPECT_EQ(Text(portDialog->NetworkNoteLabel->text()), "服务正在运行：此项在下次启动时生效。");
  portDialog->NetworkCheckBox->setChecked(true);
  portDialog->Button1->click();
  EXPECT_FALSE(portDialog->isVisible());
  EXPECT_TRUE(ctx.UserConfiguration.ServeNetwork);
  // The change is stored and the dialog closes, yet exactly one message must tell the user that it
  // is not in effect yet.
  EXPECT_EQ(rt.prompter.messages,
            std::vector<std::string>{"Apache 正在运行：“为其他电脑提供服务”的更改在下次启动时生效。"});
  // The search includes the punctuation, so it relies on the file being written without a blank
  // after the colon.
  EXPECT_NE(rt.Read("runner/config.user.json").find("\"ServeNetwork\":true"), std::string::npos);
  // Even with Apache running, confirming leaves its configuration file as it was.
  EXPECT_EQ(rt.Read("apache/conf/httpd.conf"), httpdConf);
}

// Closing by reject keeps nothing: the next showing fills both fields from the stored 8081 and
// 3308 again.
TEST_F(PortDialogTest, WhatWasTypedAndNotConfirmedIsDroppedAtTheNextShowing) {
  Type("1234", "5678");
  portDialog->reject();
  portDialog->show();
  EXPECT_EQ(Text(portDialog->Edit1->text()), "8081");
  EXPECT_EQ(Text(portDialog->Edit2->text()), "3308");
}

// The account dialog on a fresh panel, with the saved settings read once it is open, for the test
// that must leave them unchanged.
class AuthDialogTest : public PanelTest {
 protected:
  void SetUp() override {
    Create();
    form->show();
    authDialog->show();
    saved = rt.Read("runner/config.user.json");
  }
  std::string saved;
};

TEST_F(AuthDialogTest, HoldsTheAccountFromStartUpMaskedAndItsCaptions) {
  TAuthConfigDialogForm& d = *authDialog;
  EXPECT_EQ(Text(d.authAccountInput->text()), "quarno");
  // Masking changes only what is drawn; text() still gives the real password, so it can be
  // compared with the configuration.
  EXPECT_EQ(Text(d.authPasswordInput->text()), ctx.UserConfiguration.ApacheAuthPassword);
  EXPECT_EQ(d.authPasswordInput->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Text(d.windowTitle()), "配置访问验证账号");
  EXPECT_EQ(Text(d.AccountLabel->text()), "用户名");
  EXPECT_EQ(Text(d.PasswordLabel->text()), "密码");
  EXPECT_EQ(Text(d.ConfirmButton->text()), "确定");
  EXPECT_EQ(d.size(), QSize(320, 223));
  EXPECT_EQ(d.ConfirmButton->geometry(), QRect(16, 168, 288, 40));
}

TEST_F(AuthDialogTest, AnEmptyFieldIsRefusedAndNothingChanges) {
  // Each pair leaves one field empty, so a check of only one of them would fail here.
  for (const auto& [account, password] : {std::pair{"", "pw"}, std::pair{"admin", ""}}) {
    rt.prompter.messages.clear();
    authDialog->authAccountInput->setText(account);
    authDialog->authPasswordInput->setText(password);
    authDialog->ConfirmButton->click();
    EXPECT_EQ(rt.prompter.messages, std::vector<std::string>{"用户名或密码不能为空。"});
    EXPECT_TRUE(authDialog->isVisible());
    EXPECT_EQ(ctx.UserConfiguration.ApacheAuthAccount, "quarno");
    EXPECT_EQ(rt.Read("runner/config.user.json"), saved);
  }
}

TEST_F(AuthDialogTest, AConfirmedChangeIsSavedAppliedAndShown) {
  authDialog->authAccountInput->setText("admin");
  // The blank and the quotes make this a password that careless quoting or escaping would alter on
  // its way.
  authDialog->authPasswordInput->setText("n3w \"pass\"");
  authDialog->ConfirmButton->click();
  EXPECT_FALSE(authDialog->isVisible());
  EXPECT_EQ(ctx.UserConfiguration.ApacheAuthAccount, "admin");
  EXPECT_EQ(ctx.UserConfiguration.ApacheAuthPassword, "n3w \"pass\"");
  EXPECT_NE(rt.Read("runner/config.user.json"), saved);
  // back() on an empty list is undefined, so the test stops here if nothing was launched.
  ASSERT_FALSE(rt.launcher.requests.empty());
  // The panel may have launched other programs before; the last request must be the one that sets
  // the password.
  const LaunchRequest& tool = rt.launcher.requests.back();
  EXPECT_NE(tool.commandLine.find("htpasswd"), std::string::npos) << tool.commandLine;
  // The password has to arrive character for character in the request's input, without added
  // escapes.
  EXPECT_EQ(tool.input, "n3w \"pass\"");
  // Six asterisks for a password of ten characters: the label does not give away its length.
  EXPECT_EQ(Text(form->apacheAuthLabel->text()), "用户名:admin 密码:******");
  EXPECT_TRUE(rt.prompter.messages.empty());
}

}  // namespace
}  // namespace runner::testing
