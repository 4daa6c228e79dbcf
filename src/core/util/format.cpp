/*
 * Expands placeholders in one pass over the format, taking arguments strictly in order; every
 * mismatch ends in the same RunnerError. For example, "%s: %d%%" with "disk" and 80 gives "disk:
 * 80%".
 */
#include "core/util/format.h"

#include "core/util/error.h"

namespace runner {

namespace {

[[noreturn]] void ThrowFormatError(const std::string& format) {
  throw RunnerError("Format '" + format + "' invalid or incompatible with argument");
}

}  // namespace

std::string Format(const std::string& format, const FormatArgs& args) {
  std::string out;
  out.reserve(format.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A lone percent sign at the end has no placeholder letter to read.
    if (i + 1 >= format.size()) ThrowFormatError(format);
    char spec = format[++i];
    if (spec == '%') {
      out += '%';
      // "%%" leaves next alone, so it uses up no argument.
      continue;
    }
    if (spec != 's' && spec != 'd') ThrowFormatError(format);
    if (next >= args.size()) ThrowFormatError(format);
    const FormatArg& arg = args[next++];
    if (spec == 's') {
      // get_if checks the stored type and converts nothing: a number under "%s" is an error, not
      // text.
      const auto* text = std::get_if<std::string>(&arg);
      if (text == nullptr) ThrowFormatError(format);
      out += *text;
    } else {
      const auto* number = std::get_if<long long>(&arg);
      if (number == nullptr) ThrowFormatError(format);
      out += std::to_string(*number);
    }
  }
  return out;
}

}  // namespace runner
