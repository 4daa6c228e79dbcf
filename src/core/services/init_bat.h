#pragma once
#include <string>

#include "core/context.h"

namespace runner {

std::string GetLocalIP(Context& ctx);
bool InitBat(Context& ctx);
// MenuItemInitBatClick: InitBat, then the question to open the bin folder, or the failure notice.
// True when the scripts were generated.
bool InitBatMenu(Context& ctx);

}  // namespace runner
