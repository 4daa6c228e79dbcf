/*
 * Joins three fixed numbers with dots into the version text.
 */
#include "core/i18n/version.h"

#include "core/util/format.h"

namespace runner {

std::string GetVersionText() { return Format("%d.%d.%d", {1LL, 3LL, 5LL}); }

}  // namespace runner
