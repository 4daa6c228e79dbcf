#include "core/i18n/design_texts.h"

#include <algorithm>
#include <iterator>

namespace runner {

namespace {

// Both views point at string literals, which live as long as the program, so a returned text stays
// valid.
struct DesignRow {
  std::string_view name;
  std::string_view text;
};

constexpr DesignRow kDesign[] = {
    // The main window, its buttons, the access row and the tray icon's hint.
    {"MainForm", "Quarno集成运行环境"},
    {"ButtonRun", "启动"},
    {"ButtonVisit", "访问"},
    {"ButtonStop", "已停止"},
    {"ButtonQnOffical", "官网"},
    {"apacheAuthToggle", "启用访问验证"},
    {"apacheAuthChangeBtn", "修改"},
    {"copyAuthPassword", "复制密码"},
    {"TrayIcon1", "打开Quarno集成运行环境"},
    // The menu bar.
    {"MenuItemRunCommands", "执行命令"},
    {"MenuItemService", "服务"},
    {"MenuItem2", "配置端口"},
    {"MenuItemViewService", "查看服务"},
    {"MenuItemUninstallService", "卸载服务"},
    {"MenuItemPassword", "密码"},
    {"MenuItemChangeAuthAccount", "访问验证账号"},
    {"MenuItemConfirmMysqlPassword", "数据库密码"},
    {"MenuItemLog", "日志"},
    {"MenuItemProductLog", "站点日志"},
    {"MenuItemProductProLog", "专业版日志"},
    {"MenuItemApacheLog", "Apache 日志"},
    {"MenuItemMysqlLog", "Mysql 日志"},
    {"MenuItemPhpLog", "PHP 日志"},
    {"MenuItemMailLog", "邮件"},
    {"MenuItemTool", "工具"},
    {"MenuItemInitBat", "生成脚本"},
    {"MenuItemDatabase", "数据库"},
    {"MenuItemBackup", "备份"},
    {"MenuItemLang", "语言"},
    {"MenuItemZhcn", "中文简体"},
    {"MenuItemZhtw", "中文繁体"},
    {"MenuItemEn", "English"},
    {"MenuItemHelp", "帮助"},
    {"MenuItemOfficialSite", "Quarno官网"},
    {"MenuItemOfficialHelp", "帮助文档"},
    {"MenuItemXampp", "XAMPP"},
    {"MenuItemFlowChart", "流程图"},
    {"MenuItemFaq", "常见问题"},
    {"MenuItemForum", "官方论坛"},
    {"MenuItemExit", "退出"},
    // The port dialog.
    {"ConfigPortDialog", "配置默认端口"},
    {"Label1", "apache默认端口"},
    {"Label2", "mysql默认端口"},
    {"CheckBox1", "自动更改端口号"},
    {"Button1", "确定"},
    // The account dialog.
    {"AuthConfigDialogForm", "设置访问验证账号"},
    {"AccountLabel", "用户名"},
    {"authAccountInput", "quarno"},
    {"PasswordLabel", "密码"},
    {"ConfirmButton", "保存"},
};

}  // namespace

std::string_view DesignText(std::string_view objectName) {
  // Walks the rows in order with a case-sensitive comparison: "Button1" finds its row, "button1"
  // finds none.
  const auto row = std::find_if(std::begin(kDesign), std::end(kDesign),
                                [&](const DesignRow& r) { return r.name == objectName; });
  // The empty view has a null data pointer, so callers should test empty() before using data().
  return row == std::end(kDesign) ? std::string_view() : row->text;
}

}  // namespace runner
