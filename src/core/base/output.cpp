#include "core/base/output.h"

namespace runner {

void AppendOutput(Context& ctx, const std::string& text) { ctx.sv.panel->Append(text); }

void AppendOutputLine(Context& ctx, const std::string& text) { AppendOutput(ctx, "\r\n" + text); }

void AppendFixedPitchLine(Context& ctx, const std::string& text) {
  ctx.sv.panel->Append("\r\n");
  ctx.sv.panel->AppendFixedPitch(text);
}

void AppendOutputFormat(Context& ctx, const std::string& format, const FormatArgs& args) {
  std::string line = Format(format, args);  // may throw; then the panel stays as it was
  AppendOutputLine(ctx, line);
}

void DebugWrite(Context& ctx, const std::string& label, const std::string& value, LogPlace place) {
  if (ctx.DebugMode <= 0) return;
  if (!ctx.debugConsoleOpen) {
    ctx.debugConsoleOpen = true;
    ctx.sv.console->Write("=== Debug Console [Mode: " + std::to_string(ctx.DebugMode) + "] ===\r\n");
  }
  std::string entry = value == kNoValue ? label : label + ": " + value;
  if (place == LogPlace::NewLine) entry = "\r\n" + entry;
  ctx.sv.console->Write(entry);
}

void DebugLog(Context& ctx, const std::string& label, const std::string& value) {
  DebugWrite(ctx, label, value, LogPlace::NewLine);
}

std::string BoolToText(bool flag, const std::string& whenTrue, const std::string& whenFalse) {
  return flag ? whenTrue : whenFalse;
}

}  // namespace runner
