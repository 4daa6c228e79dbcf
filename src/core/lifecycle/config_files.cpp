#include "core/lifecycle/config_files.h"

#include "core/base/output.h"
#include "core/i18n/catalog.h"
#include "core/start/run_state.h"

namespace runner {

namespace {

std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<ConfigTemplate> ConfigTemplates(const Context& ctx) {
  std::vector<ConfigTemplate> templates;
  for (const ServerEntry& server : ctx.servers) {
    if (server.configFile)
      templates.push_back({server.name, server.configFile(ctx).templatePath, server.key});
  }
  templates.push_back({"PHP", ctx.PhpConfig.IniTemplate, "php"});
  return templates;
}

std::string ConfigFilesMenuCaption(const Context& ctx) {
  return Lang(ctx, "menu/configFiles", "服务器配置文件");
}

std::string ConfigTemplateCaption(const Context& ctx, const ConfigTemplate& t) {
  return LangFormat(ctx, "menu/configFileItem", "%s 配置（%s）", {t.server, FileName(t.path)});
}

std::string ConfigAppliesAtNextStart(const Context& ctx) {
  return Lang(
      ctx, "message/configAppliesNextStart",
      "修改在下次启动服务时生效：启动会由这些模板重新生成服务器的配置文件，请不要直接修改生成的文件。");
}

bool EditConfigTemplate(Context& ctx, const ConfigTemplate& t) {
  DebugLog(ctx, "> EditConfigTemplate", t.path);
  if (!ctx.sv.shell->EditFile(t.path)) {
    ctx.sv.prompter->ShowMessage(
        LangFormat(ctx, "message/editConfigFailed",
                   "无法打开 %s：系统中没有可以编辑文本的程序。请用文本编辑器打开这个文件。", {t.path}));
    return false;
  }
  AppendOutputLine(ctx, LangFormat(ctx, "message/editConfigOpened", "已用文本编辑器打开 %s。%s",
                                   {t.path, ConfigAppliesAtNextStart(ctx)}));
  return true;
}

bool ConfigTemplateSaved(Context& ctx, const ConfigTemplate& t) {
  const std::string name = FileName(t.path);
  if (AnyServiceRunning(ctx) &&
      ctx.sv.prompter->AskYesNo(
          LangFormat(ctx, "message/configSavedRestart",
                     "%s 已保存，修改在服务重新启动后生效。现在重新启动 Apache 和 MySQL 吗？", {name}))) {
    RunClicked(ctx);
    return true;
  }
  AppendOutputLine(ctx,
                   LangFormat(ctx, "message/configSaved", "%s 已保存，修改在下次启动服务时生效。", {name}));
  return false;
}

}  // namespace runner
