#pragma once
#include <string>

#include "core/base/context.h"

namespace runner {

bool InitBat(Context& ctx);
// MenuItemInitBatClick: InitBat, then the question to open the bin folder, or the failure notice.
// True when the scripts were generated.
bool InitBatMenu(Context& ctx);
// The same asked for where no menu item can be hidden (runnerctl): an installation without a script
// generator says so.
bool MakeProductScripts(Context& ctx);

}  // namespace runner
