/*
 * Builds the addresses of the local site and the outside pages and opens them, or folders, on the
 * desktop; an opening that fails ends in a message box. The product address exists in two forms:
 * one with the real password, which goes to the shell, and one with a mask or no account, which
 * goes to logs and messages. Scheme, port and account are read from the context at each call, so
 * an address should be built when it is needed and not kept.
 */
#include "core/links/links.h"

#include <system_error>

#include "core/base/output.h"
#include "core/config/layout.h"
#include "core/config/servers.h"
#include "core/i18n/catalog.h"
#include "core/launch/command_lines.h"
#include "core/launch/command_runner.h"
#include "core/network/network.h"
#include "core/util/text.h"
#include "platform/files.h"

namespace runner {

namespace {

// The outside pages the panel points to. The maker's site is also the default of the config.ini keys
// that let an installation point its help items elsewhere.
constexpr const char* kMakerSite = "https://www.quarno.example/";
// Unlike the help items, these two pages have no config.ini key: LinkUrl returns them unchanged.
constexpr const char* kFlowChartPage = "https://www.quarno.example/manual/flow-chart.html";
constexpr const char* kXamppPage = "https://www.apachefriends.org/";

std::string LocalSite(const Context& ctx) { return "127.0.0.1:" + std::to_string(ctx.ApacheConfig.Port); }

// The product address with the given text standing for the (encoded) password.
std::string ProductUrlWith(const Context& ctx, const std::string& passwordPart) {
  std::string url = SiteScheme(ctx);
  if (ctx.UserConfiguration.EnableApacheAuth) {
    // The account is encoded here but passwordPart goes in as given, so the caller encodes a real
    // password; an "@" or ":" in it would otherwise break the address apart.
    url += PercentEncodeUserinfo(ctx.UserConfiguration.ApacheAuthAccount) + ":" + passwordPart + "@";
  }
  return url + LocalSite(ctx) + "/" + ReadIni(ctx, "product/main", "");
}

}  // namespace

// Carries the real password, so the result is for opening only and must not reach a log or a
// message.
std::string ProductUrl(const Context& ctx) {
  return ProductUrlWith(ctx, PercentEncodeUserinfo(ctx.UserConfiguration.ApacheAuthPassword));
}

std::string ProductAddress(const Context& ctx) {
  return SiteScheme(ctx) + LocalSite(ctx) + "/" + ReadIni(ctx, "product/main", "");
}

void OpenAddress(Context& ctx, const std::string& url, const std::string& shown) {
  if (ctx.sv.shell->OpenUrl(url)) return;
  ctx.sv.prompter->ShowMessage(LangFormat(ctx, "message/cannotOpen", "无法打开：%s", {shown}));
}

// A missing folder never starts the file manager. For an existing folder and exit code 1, the
// message appears only where explorerExitCodeTells is set; elsewhere the folder counts as opened.
void OpenFolder(Context& ctx, const std::string& folder) {
  // Only the stand-in's exit code tells whether the folder opened; Windows' explorer answers 1 either way.
  const bool opened = files::IsFolder(folder) &&
                      (ExecuteCommands(ctx, ExplorerCommand(folder), Wait::No, Window::Shown).exitCode == 0 ||
                       !ctx.style.explorerExitCodeTells);
  if (!opened) ctx.sv.prompter->ShowMessage(LangFormat(ctx, "message/cannotOpen", "无法打开：%s", {folder}));
}

std::string CopyColleagueAddress(Context& ctx) {
  const std::string address = ColleagueAddress(ctx);
  if (address.empty()) return {};
  ctx.sv.shell->CopyText(address);
  return Lang(ctx, "ui/copied", "已复制");
}

void OpenCertificateFolder(Context& ctx) { OpenFolder(ctx, ctx.ApacheConfig.SslDir); }

void VisitProduct(Context& ctx) {
  const std::string shown = ProductUrlWith(ctx, kMask);
  // Logged before the attempt, so the log has the address even when opening fails.
  DebugLog(ctx, "\r\nOpenUrl> " + shown + "\r\n", kNoValue);
  OpenAddress(ctx, ProductUrl(ctx), shown);
}

void OpenDatabase(Context& ctx) {
  // The page is served by Apache and works on MySQL, so both must run. Its address holds no
  // account and can be shown as it is.
  if (ctx.ApacheConfig.Status == kStatusRunning && ctx.MysqlConfig.Status == kStatusRunning) {
    const std::string url = SiteScheme(ctx) + LocalSite(ctx) + "/adminer";
    OpenAddress(ctx, url, url);
    return;
  }
  ctx.sv.prompter->ShowMessage(
      Lang(ctx, "message/stopSuccessfully", "服务已经停止，点击“启动”按钮来启动服务。"));
}

std::string LinkUrl(const Context& ctx, Link link) {
  switch (link) {
    case Link::Official:
      return ReadIni(ctx, "product/official", kMakerSite);
    case Link::Help:
      return ReadIni(ctx, "product/helpdocument", kMakerSite);
    case Link::Faq:
      return ReadIni(ctx, "product/feedback", kMakerSite);
    case Link::Forum:
      return ReadIni(ctx, "product/forum", kMakerSite);
    case Link::FlowChart:
      return kFlowChartPage;
    case Link::Xampp:
      return kXamppPage;
  }
  return kMakerSite;
}

void OpenLink(Context& ctx, Link link) {
  // No link carries a password, so the same text is opened and shown.
  const std::string url = LinkUrl(ctx, link);
  OpenAddress(ctx, url, url);
}

}  // namespace runner
