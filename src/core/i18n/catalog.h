#pragma once
// Language files fill the catalog that Lang reads.
#include <string>

#include "core/context.h"

namespace runner {

// runnerFolder non-empty: the languages folder becomes runnerFolder + "languages". Loads code when it
// differs from the current one (exact comparison).
void LoadLanguages(Context& ctx, const std::string& code, const std::string& runnerFolder);

// Makes code current, then reads languagesFolder/code.ini. Throws RunnerError naming the file when it
// cannot be read, and naming the file and line when a key repeats (entries before it stay).
void LoadLanguageFile(Context& ctx, const std::string& code);

}  // namespace runner
