#pragma once
#include <string>

#include "core/base/context.h"

namespace runner {

enum class Link { Official, Help, Faq, Forum, FlowChart, Xampp };

// The product address; with protection on the account and password percent-encoded as user info.
std::string ProductUrl(const Context& ctx);
// The product address as it may be shown anywhere: never with the account.
std::string ProductAddress(const Context& ctx);
// Opens url with the desktop; when that fails, a message box names what could not be opened, as
// shown (the address with its password masked).
void OpenAddress(Context& ctx, const std::string& url, const std::string& shown);
// Opens a folder with the desktop's file manager ("explorer FOLDER"); a folder that is not there, or
// that the file manager says it could not open, is named in a message box.
void OpenFolder(Context& ctx, const std::string& folder);
// The colleagues' address (ColleagueAddress, never with the account) to the clipboard; returns the
// caption "已复制", or nothing is copied and "" when other computers are not served.
std::string CopyColleagueAddress(Context& ctx);
// The folder of the runtime's certificates: ca.crt there is the file colleagues' browsers import.
void OpenCertificateFolder(Context& ctx);
void VisitProduct(Context& ctx);  // ButtonVisitClick (logs the address with the password masked)
void OpenDatabase(Context& ctx);  // MenuItemDatabaseClick
std::string LinkUrl(const Context& ctx, Link link);
void OpenLink(Context& ctx, Link link);

}  // namespace runner
