/*
 * Turns what the context holds (language, product, settings, run state) into the captions, labels
 * and flags of the main window and its dialogs, without touching a widget. Most texts are looked
 * up by key with a default given in the call, and patterns with %s get the product name, version
 * or address filled in. The functions take the context as const and keep no result, so after a
 * change of language, settings or run state the caller must compute the texts again. ProductName,
 * LogMenuText and AuthLabel are shared pieces, so that the same thing reads the same wherever it
 * appears.
 */
#include "core/lifecycle/texts.h"

#include "core/base/output.h"
#include "core/config/servers.h"
#include "core/i18n/catalog.h"
#include "core/lifecycle/config_files.h"
#include "core/lifecycle/version.h"
#include "core/links/links.h"
#include "core/maintenance/logs.h"
#include "core/start/run_state.h"
#include "core/util/format.h"
#include "core/util/text.h"

namespace runner {

namespace {

// One pattern serves each product named by its own title or name: with the default pattern the
// name "Demo" gives "Demo日志". A translation of this key therefore changes several menu items at
// once.
std::string LogCaption(const Context& ctx, const std::string& name) {
  return LangFormat(ctx, "menu/productLog", "%s日志", {name});
}

}  // namespace

// A single product names its own log (and its professional edition's); the three-product
// installation names each product by its config.ini title, not its catalog name. A folder the
// installation does not have leaves its item hidden.
MenuText LogMenuText(const Context& ctx, LogItem item) {
  // This test has to come first: the cases below take for granted that the folder exists. A single
  // product with an empty ProId leaves here, so its professional caption is never built.
  if (!HasLogFolder(ctx, item)) return {"", false};
  const bool all = ctx.ProductConfig.Id == kAllProducts;
  switch (item) {
    case LogItem::Product:
      return {LogCaption(ctx, all ? ctx.QuarnoConfig.Title : ProductName(ctx)), true};
    case LogItem::ProductPro:
      // In the three-product installation this item is the second product's and takes the same
      // pattern as the first. A single product has the same name in both items, so the second
      // needs a pattern of its own to be told apart.
      if (all) return {LogCaption(ctx, ctx.VostrelConfig.Title), true};
      return {LangFormat(ctx, "menu/productProLog", "%s专业版日志", {ProductName(ctx)}), true};
    case LogItem::All3:
      // No test of all is needed here, because HasLogFolder has already turned this item away for
      // a single product.
      return {LogCaption(ctx, ctx.PaldorConfig.Title), true};
    case LogItem::Apache:
      return {Lang(ctx, "menu/apacheLog", "Apache 日志"), true};
    case LogItem::Mysql:
      return {Lang(ctx, "menu/mysqlLog", "Mysql 日志"), true};
    case LogItem::Php:
      return {Lang(ctx, "menu/phpLog", "PHP 日志"), true};
    case LogItem::Mail:
      return {Lang(ctx, "menu/mailLog", "邮件"), true};
  }
  // Reached only by a value outside the enum, since each listed item returns above; it is treated
  // as hidden.
  return {"", false};
}

namespace {

// The password itself never appears on the window.
std::string AuthLabel(const Context& ctx) {
  // The mask is a constant, so the label gives away neither the password nor its length.
  return LangFormat(ctx, "ui/apacheInfoLabel", "用户名:%s 密码:%s",
                    {ctx.UserConfiguration.ApacheAuthAccount, std::string(kMask)});
}

}  // namespace

// The key is built from the Id: an Id of "demo" looks up "product/demo". The Title from the
// configuration is the default, so a product the catalog does not know still has a name.
std::string ProductName(const Context& ctx) {
  return Lang(ctx, "product/" + ctx.ProductConfig.Id, ctx.ProductConfig.Title);
}

// The texts are gathered in a local object that is returned only when complete. An error thrown by
// any format on the way leaves the caller with no half-translated set.
MainWindowTexts ComputeMainWindowTexts(const Context& ctx, bool runEnabled, const std::string& runCaption,
                                       bool stopEnabled, const std::string& stopCaption) {
  // Looked up once, so the title, the backup item and the two product buttons carry the same name.
  const std::string product = ProductName(ctx);
  MainWindowTexts t;
  // The product comes first and the version second: with the default pattern "Demo" and "1.3.5"
  // give "Demo集成运行环境 1.3.5". A translated pattern has to suit these two arguments.
  t.title = LangFormat(ctx, "ui/titleFormat", "%s集成运行环境 %s", {product, GetVersionText()});
  t.service = Lang(ctx, "menu/service", "服务");
  t.configPort = Lang(ctx, "menu/configPort", "配置端口");
  t.viewService = Lang(ctx, "menu/viewService", "查看服务");
  t.uninstallService = Lang(ctx, "menu/uninstallService", "卸载服务");
  t.password = Lang(ctx, "menu/password", "密码");
  t.tool = Lang(ctx, "menu/tool", "工具");
  t.initBat = Lang(ctx, "menu/initBat", "生成脚本");
  t.database = Lang(ctx, "menu/database", "数 据 库");
  t.backup = LangFormat(ctx, "menu/backupProduct", "备份%s", {product});
  t.lang = Lang(ctx, "menu/lang", "语言");
  t.zhcn = Lang(ctx, "menu/zhcn", "中文简体");
  t.zhtw = Lang(ctx, "menu/zhtw", "中文繁体");
  t.en = Lang(ctx, "menu/en", "English");
  t.help = Lang(ctx, "menu/help", "帮助");
  t.officialSite = Lang(ctx, "menu/officialSite", "官方网站");
  t.officialHelp = Lang(ctx, "menu/officialHelp", "帮助文档");
  t.flowChart = Lang(ctx, "menu/flowChart", "流 程 图");
  t.faq = Lang(ctx, "menu/faq", "常见问题");
  t.forum = Lang(ctx, "menu/forum", "官方论坛");
  t.exit = Lang(ctx, "menu/exit", "退出");
  t.runCommands = Lang(ctx, "menu/runCommands", "执行命令");
  t.confirmMysqlPassword = Lang(ctx, "message/changeMySqlPassword", "数据库密码");
  t.changeAuthAccount = Lang(ctx, "message/changeAuthAccount", "Apache 访问密码");
  // These three keep the visible flag along with the caption, as the installation decides whether
  // they show.
  t.productLog = LogMenuText(ctx, LogItem::Product);
  t.productProLog = LogMenuText(ctx, LogItem::ProductPro);
  t.all3Log = LogMenuText(ctx, LogItem::All3);
  // HasLogFolder is true for these four in every installation, so the caption alone is enough.
  t.mysqlLog = LogMenuText(ctx, LogItem::Mysql).caption;
  t.phpLog = LogMenuText(ctx, LogItem::Php).caption;
  t.apacheLog = LogMenuText(ctx, LogItem::Apache).caption;
  t.mailLog = LogMenuText(ctx, LogItem::Mail).caption;
  t.log = Lang(ctx, "menu/log", "日志");
  t.configFiles = ConfigFilesMenuCaption(ctx);
  t.visit = LangFormat(ctx, "UI/visitProduct", "访问%s", {product});
  t.official = LangFormat(ctx, "UI/productOfficial", "%s官网", {product});
  // The running start button is looked up under "UI/runing" here, while the run state uses
  // "UI/running"; language files define both.
  t.stopCaption = Lang(ctx, stopEnabled ? "UI/stop" : "UI/stopped", stopCaption);
  t.runCaption = Lang(ctx, runEnabled ? "UI/startQuarno" : "UI/runing", runCaption);
  t.authToggle = Lang(ctx, "ui/enableApacheAuth", "启用 Apache 用户访问验证");
  t.authLabel = AuthLabel(ctx);
  t.changeLink = Lang(ctx, "ui/change", "修改");
  t.copyLink = CopyLinkText(ctx);
  return t;
}

// Takes both enabled flags from CurrentButtons, so they follow ctx.run. The captions still come
// from the caller, because they are the defaults for keys the catalog lacks.
MainWindowTexts ComputeMainWindowTexts(const Context& ctx, const std::string& runCaption,
                                       const std::string& stopCaption) {
  const ButtonsView buttons = CurrentButtons(ctx);
  return ComputeMainWindowTexts(ctx, buttons.runEnabled, runCaption, buttons.stopEnabled, stopCaption);
}

AccessibleTexts ComputeAccessibleTexts(const Context& ctx) {
  const std::string product = ProductName(ctx);
  AccessibleTexts t;
  t.runDescription = LangFormat(ctx, "ui/a11yRun", "启动%s：启动 Apache 和 MySQL", {product});
  t.visitDescription = LangFormat(ctx, "ui/a11yVisit", "在浏览器中打开%s", {product});
  t.stopDescription = Lang(ctx, "ui/a11yStop", "停止 Apache 和 MySQL");
  t.officialDescription = LangFormat(ctx, "ui/a11yOfficial", "在浏览器中打开%s的官方网站", {product});
  t.memoName = Lang(ctx, "ui/a11yMemo", "消息日志");
  t.memoDescription = Lang(ctx, "ui/a11yMemoDescription", "面板做过的每一步，最新的在最后；只读");
  t.accessRow = Lang(ctx, "ui/a11yAccessRow", "访问验证");
  t.authToggleDescription = Lang(ctx, "ui/a11yAuthToggle", "用访问验证账号保护所有站点");
  t.accountDescription = Lang(ctx, "ui/a11yAccount", "访问验证账号；点击可修改");
  t.changeDescription = Lang(ctx, "ui/a11yChange", "修改访问验证的账号和密码");
  t.copyDescription = Lang(ctx, "ui/a11yCopy", "把访问验证的密码复制到剪贴板");
  t.statusBar = Lang(ctx, "ui/a11yStatusBar", "状态");
  t.busy = Lang(ctx, "ui/a11yBusy", "正在处理");
  // ProductAddress leaves out the account and password, so a screen reader never speaks them.
  // Unless the run is Running the address stays empty, and the next statement puts the "服务未运行"
  // text in its place.
  const std::string address = ctx.run.state == RunState::Running ? ProductAddress(ctx) : std::string();
  t.address = LangFormat(ctx, "ui/a11yAddress", "产品地址：%s",
                         {address.empty() ? Lang(ctx, "ui/a11yNoAddress", "服务未运行") : address});
  t.menuBar = Lang(ctx, "ui/a11yMenuBar", "菜单栏");
  t.arrowUp = Lang(ctx, "ui/a11yArrowUp", "端口号加一");
  t.arrowDown = Lang(ctx, "ui/a11yArrowDown", "端口号减一");
  return t;
}

// The word for port is looked up once and set behind the fixed server names, giving "apache 端口"
// and "mysql 端口" by default.
PortDialogTexts ComputePortDialogTexts(const Context& ctx) {
  const std::string port = Lang(ctx, "ui/port", "端口");
  // The title uses the key of the menu item that configures the port, so both read alike.
  // Designated initializers must follow the order in which the struct declares its members; a new
  // field has to be added at the same place in both.
  return {.title = Lang(ctx, "menu/configPort", "配置端口"),
          .apachePort = "apache " + port,
          .mysqlPort = "mysql " + port,
          .autoChange = Lang(ctx, "ui/autoChangePort", "自动更改端口号"),
          .confirm = Lang(ctx, "ui/confirm", "确定"),
          .serveNetwork = Lang(ctx, "ui/serveNetwork", "为其他电脑提供服务（HTTPS）"),
          .certificates = Lang(ctx, "ui/openCertificates", "证书文件夹"),
          .networkNote = ctx.ApacheConfig.Status == kStatusRunning
                             ? Lang(ctx, "ui/serveNetworkNextStart", "服务正在运行：此项在下次启动时生效。")
                             : std::string()};
}

AuthDialogTexts ComputeAuthDialogTexts(const Context& ctx) {
  // The confirm button shares its key with the port dialog, so one translation serves both.
  return {.title = Lang(ctx, "menu/configAuthAcount", "配置访问验证账号"),
          .account = Lang(ctx, "ui/account", "用户名"),
          .password = Lang(ctx, "ui/password", "密码"),
          .confirm = Lang(ctx, "ui/confirm", "确定")};
}

// One setting drives the tick, the colour and the change link together. The label is built either
// way, so the account stays readable while protection is off.
AuthInfoView ComputeAuthInfo(const Context& ctx) {
  const bool enabled = ctx.UserConfiguration.EnableApacheAuth;
  AuthInfoView view;
  view.checked = enabled;
  view.label = AuthLabel(ctx);
  view.maroon = enabled;
  view.changeEnabled = enabled;
  return view;
}

}  // namespace runner
