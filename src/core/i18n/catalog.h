#pragma once
// The texts in the user's language: language files fill the catalog, Lang reads it.
#include <string>

#include "core/base/context.h"
#include "core/util/format.h"

namespace runner {

// runnerFolder non-empty: the languages folder becomes runnerFolder + "languages". Loads code when it
// differs from the current one (exact comparison).
void LoadLanguages(Context& ctx, const std::string& code, const std::string& runnerFolder);

// Makes code current, then reads languagesFolder/code.ini. Throws RunnerError naming the file when it
// cannot be read, and naming the file and line when a key repeats (entries before it stay).
void LoadLanguageFile(Context& ctx, const std::string& code);

// The first half of applying a language: load the language (may throw; then nothing changes) and store it as
// the user's.
void SelectLanguage(Context& ctx, const std::string& code);

// The catalog's non-empty value for key (case ignored), else def.
std::string Lang(const Context& ctx, const std::string& key, const std::string& def);

// The link that copies a password to the clipboard, wherever one is offered (the access row, the
// database password's message).
std::string CopyLinkText(const Context& ctx);

// Lang, then Format. A translation whose placeholders do not fit (a stray "%", a missing "%s") raises
// the format error naming the language file and the key, so the translator knows what to mend.
std::string LangFormat(const Context& ctx, const std::string& key, const std::string& def,
                       const FormatArgs& args);

}  // namespace runner
