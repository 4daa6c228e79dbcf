#pragma once
// The texts of the main window in the current language, computed in the core and put on the widgets
// by the front end.
#include <string>

#include "core/base/context.h"
#include "core/maintenance/logs.h"

namespace runner {

// Lang("product/" + Id, Title).
std::string ProductName(const Context& ctx);

struct MenuText {
  std::string caption;
  bool visible = true;
};

struct MainWindowTexts {
  std::string title;  // also the tray hint
  std::string service, configPort, viewService, uninstallService, password, tool, initBat, database, backup,
      lang, zhcn, zhtw, en, help, officialSite, officialHelp, flowChart, faq, forum, exit, runCommands,
      confirmMysqlPassword, changeAuthAccount, mysqlLog, phpLog, apacheLog, mailLog, log, configFiles;
  MenuText productLog, productProLog, all3Log;
  std::string visit, official;
  std::string runCaption, stopCaption;
  std::string authToggle, authLabel, changeLink, copyLink;
};

// The table of texts for the buttons' current enabled flags and captions (a key missing from the
// catalog keeps the current caption), worked out in the order the window applies them. Throws the
// format error for a translated format that does not fit; the window then keeps all its texts.
MainWindowTexts ComputeMainWindowTexts(const Context& ctx, bool runEnabled, const std::string& runCaption,
                                       bool stopEnabled, const std::string& stopCaption);

// The same for the buttons as the run is now (ctx.run), with the captions they show.
MainWindowTexts ComputeMainWindowTexts(const Context& ctx, const std::string& runCaption,
                                       const std::string& stopCaption);

// What a screen reader says of the main window's controls beyond their captions: the names of those
// without one and the descriptions of those whose caption alone does not say what they do.
struct AccessibleTexts {
  std::string runDescription, visitDescription, stopDescription, officialDescription;
  std::string memoName, memoDescription;
  std::string accessRow, authToggleDescription, accountDescription, changeDescription, copyDescription;
  std::string statusBar, busy, address, menuBar, arrowUp, arrowDown;
};
AccessibleTexts ComputeAccessibleTexts(const Context& ctx);

// The port dialog's texts in the current language.
struct PortDialogTexts {
  std::string title, apachePort, mysqlPort, autoChange, confirm;
  std::string serveNetwork, certificates;
  std::string networkNote;  // while Apache runs: the choice applies at the next start; else empty
};
PortDialogTexts ComputePortDialogTexts(const Context& ctx);

// The account dialog's texts in the current language.
struct AuthDialogTexts {
  std::string title, account, password, confirm;
};
AuthDialogTexts ComputeAuthDialogTexts(const Context& ctx);

// The caption of a Log menu item and whether the item shows (the installation has that folder).
MenuText LogMenuText(const Context& ctx, LogItem item);

struct AuthInfoView {
  bool checked = true;
  std::string label;   // account and "******"
  bool maroon = true;  // maroon when enabled, grey when not
  bool changeEnabled = true;
};
AuthInfoView ComputeAuthInfo(const Context& ctx);

}  // namespace runner
