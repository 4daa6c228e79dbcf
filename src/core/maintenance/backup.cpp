/*
 * Runs the product's backup script with PHP and judges the outcome by the text it prints, not by
 * its exit code. BackupMenu first checks that a script is configured and both services run, then
 * calls BackupProduct, which writes the progress to the output and returns the backup folder, or
 * an empty string when nothing was saved. That string alone decides between the failure box and
 * the offer to open the folder.
 */
#include "core/maintenance/backup.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/base/output.h"
#include "core/i18n/catalog.h"
#include "core/launch/command_lines.h"
#include "core/launch/command_runner.h"
#include "core/links/links.h"
#include "core/services/service_query.h"
#include "core/util/format.h"

namespace runner {

namespace {

// Both texts are compared with the script's output letter by letter, so they must keep its exact
// wording.
constexpr const char* kDatabaseSaved = "Backuping database, successfully saved";
constexpr const char* kFilesSaved = "Backuping files, successfully saved";

// tm_year counts from 1900 and tm_mon from 0: 124 and 2 give "202403".
std::string YearMonth(const std::tm& local) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d", local.tm_year + 1900, local.tm_mon + 1);
  return text;
}

void ReportPartSaved(Context& ctx, const std::string& part) {
  AppendOutput(ctx, part + " " + Lang(ctx, "message/bakupSuccess", "备份成功。") + "  ");
}

}  // namespace

// A line matches when the text occurs anywhere in it; an empty list gives false.
bool ListContainsText(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Location is joined without a separator, so it must already end with one.
std::string BackupFolder(Context& ctx) {
  const std::string sep(1, ctx.style.separator);
  return ctx.OsEnvironment.Location + ctx.ProductConfig.Id + sep + "backup" + sep +
         YearMonth(ctx.sv.clock->LocalNow());
}

std::string BackupProduct(Context& ctx) {
  const std::string& script = ctx.ProductConfig.BackupScript;
  if (script.empty()) return "";
  AppendOutputLine(ctx, "");
  AppendOutputLine(ctx, Lang(ctx, "message/bakuping", "正在备份......"));
  const std::vector<std::string> lines =
      ExecuteCommands(ctx, ctx.PhpConfig.Exe + " \"" + script + "\"", Wait::No, Window::Hidden)
          .lines.ToStrings();
  const bool databaseSaved = ListContainsText(lines, kDatabaseSaved);
  const bool filesSaved = ListContainsText(lines, kFilesSaved);
  if (databaseSaved) ReportPartSaved(ctx, "Database");
  if (filesSaved) ReportPartSaved(ctx, "Files");
  // Saving one part is a partial success: with only the database saved, its line is reported, the
  // failure and the script's whole output follow, and the folder is still returned.
  if (!(databaseSaved && filesSaved)) {
    AppendOutputLine(ctx, "Backup failed. Message: ");
    for (const std::string& line : lines) AppendOutputLine(ctx, "- " + line);
  }
  return databaseSaved || filesSaved ? BackupFolder(ctx) : "";
}

bool BackupMenu(Context& ctx) {
  Prompter& prompter = *ctx.sv.prompter;
  if (ctx.ProductConfig.BackupScript.empty()) {
    prompter.ShowMessage(Lang(ctx, "message/nobackupfile", "备份功能此版本不可用"));
    return false;
  }
  if (ctx.ApacheConfig.Status != kStatusRunning || ctx.MysqlConfig.Status != kStatusRunning) {
    prompter.ShowMessage(Lang(ctx, "message/backupWithServerNotRunning",
                              "备份失败，因为服务没有运行，请启动服务后进行备份。"));
    return false;
  }
  // The script was checked above, so an empty result here means that neither part was saved.
  const std::string folder = BackupProduct(ctx);
  if (folder.empty()) {
    prompter.ShowMessage(Lang(ctx, "message/backupFailed", "备份失败，详情参见面板输出信息。"));
    return false;
  }
  if (prompter.AskYesNo(
          LangFormat(ctx, "message/backupCompleteTip", "成功备份到%s目录, 是否进入该目录查看？", {folder}))) {
    OpenFolder(ctx, folder);
  }
  return true;
}

}  // namespace runner
