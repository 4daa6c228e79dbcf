#pragma once
// The servers' configuration templates the administrator edits (raising PHP's upload limit, MySQL's
// buffers): opened with the desktop's editor for text, applied at the next start, which makes the
// servers' files from them; the generated files stay generated.
#include <string>
#include <vector>

#include "core/base/context.h"

namespace runner {

struct ConfigTemplate {
  std::string server;  // "Apache", "MySQL", "PHP"
  std::string path;    // the template under runner/res
  std::string key;     // "apache", "mysql", "php"
};

// Each server's configuration template in the table's order (Apache's httpd.conf, MySQL's my.ini),
// then PHP's php.ini.
std::vector<ConfigTemplate> ConfigTemplates(const Context& ctx);

// The caption of the menu of the templates.
std::string ConfigFilesMenuCaption(const Context& ctx);
// The caption of a template's menu item: the server and the file's name.
std::string ConfigTemplateCaption(const Context& ctx, const ConfigTemplate& t);

// What a change of the templates does: applies at the next start.
std::string ConfigAppliesAtNextStart(const Context& ctx);

// Opens the template with the desktop's editor for text and says on the message panel that the change
// applies at the next start. False, with a box that names the file, when nothing could open it.
bool EditConfigTemplate(Context& ctx, const ConfigTemplate& t);

// A template was saved: while a server runs the user is offered the restart that applies it (Yes
// restarts both as the start button does); otherwise the message panel says it applies at the next
// start. True when a restart ran.
bool ConfigTemplateSaved(Context& ctx, const ConfigTemplate& t);

}  // namespace runner
