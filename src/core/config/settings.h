#pragma once
// The user's settings file (config.user.json) and where the panel lives.
#include <ctime>

#include "core/context.h"

namespace runner {

// Fills OsEnvironment from ctx.exePath, creates the config.ini reader, sets DebugMode (throws
// RunnerError for a value that is not a whole number) and loads UserConfiguration (throws for a file
// that is not JSON or not an object). True when the file recorded an earlier save.
bool LoadConfig(Context& ctx);

// Writes UserConfiguration and the current time. Leaves the file untouched when LoadConfig did not
// complete or the store was already released. releaseAfter releases the store (close only).
bool SaveConfig(Context& ctx, bool releaseAfter);

// Days since 30 December 1899, the time of day as the fraction.
double ToDelphiDateTime(const std::tm& local);

}  // namespace runner
