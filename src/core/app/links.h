#pragma once
#include <string>

#include "core/context.h"

namespace runner {

enum class Link { Official, Help, Faq, Forum, FlowChart, Xampp };

// The product address; with protection on the account and password percent-encoded as user info.
std::string ProductUrl(const Context& ctx);
void VisitProduct(Context& ctx);   // ButtonVisitClick (logs the address with the password masked)
void OpenDatabase(Context& ctx);   // MenuItemDatabaseClick
std::string LinkUrl(const Context& ctx, Link link);
void OpenLink(Context& ctx, Link link);

}  // namespace runner
