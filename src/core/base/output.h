#pragma once
// The message panel and the diagnostic log that every subsystem writes to.
#include <string>

#include "core/base/context.h"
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

// Where a log entry goes: on a line of its own, or on after the entry before it.
enum class LogPlace { NewLine, SameLine };

// Nothing at all when DebugMode <= 0. Writes the console header once, then the entry.
void DebugWrite(Context& ctx, const std::string& label, const std::string& value, LogPlace place);
void DebugLog(Context& ctx, const std::string& label, const std::string& value);

std::string BoolToText(bool flag, const std::string& whenTrue = "true",
                       const std::string& whenFalse = "false");

}  // namespace runner
