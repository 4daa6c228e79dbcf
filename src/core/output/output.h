#pragma once
// The message panel, the diagnostic log and the text lookup that every subsystem uses.
#include <string>

#include "core/context.h"
#include "core/util/format.h"

namespace runner {

// A log value of a single back-tick means "label alone".
inline constexpr const char* kNoValue = "`";

void AppendOutput(Context& ctx, const std::string& text);
void AppendOutputLine(Context& ctx, const std::string& text);  // CR LF + text
// CR LF + text that is laid out in columns (a tool's listing): in a fixed-pitch font where the panel can.
void AppendFixedPitchLine(Context& ctx, const std::string& text);
// Format first (may throw the format error, then nothing is added), then AppendOutputLine.
void AppendOutputFormat(Context& ctx, const std::string& format, const FormatArgs& args);

// Nothing at all when DebugMode <= 0. Writes the console header once, then the entry.
void DebugWrite(Context& ctx, const std::string& label, const std::string& value, bool startNewLine);
void DebugLog(Context& ctx, const std::string& label, const std::string& value);

std::string BoolToText(bool flag, const std::string& whenTrue = "true",
                       const std::string& whenFalse = "false");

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
