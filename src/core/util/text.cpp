/*
 * Byte-wise string helpers that share no state: each builds its result from its arguments alone.
 * QuoteWindowsArg and SplitWindowsCommandLine apply the same backslash-and-quote rules from
 * opposite sides, Escape and Unescape read one table in opposite directions, and MaskTexts is a
 * chain of ReplaceAll calls. Letter case is handled for A to Z only, so results do not depend on
 * the locale and the bytes of multi-byte characters pass through the case functions unchanged.
 */
#include "core/util/text.h"

#include <algorithm>

namespace runner {

std::string ReplaceAll(const std::string& text, const std::string& search, const std::string& replacement) {
  // An empty search text would be found at pos without ever moving it forward, and the loop would
  // not end.
  if (search.empty()) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(search, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += replacement;
    // Going on behind the hit keeps matches from overlapping: "aa" replaced by "b" turns "aaa"
    // into "ba".
    pos = hit + search.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::string ToForwardSlashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

std::string ToLowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string TrimControl(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative; without the cast, UTF-8 letters at
  // either end would be trimmed as well.
  auto isControl = [](char c) { return static_cast<unsigned char>(c) < 33; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isControl(text[begin])) ++begin;
  while (end > begin && isControl(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string QuoteWindowsArg(const std::string& arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      // Backslashes are only counted here, because the next character decides whether they are
      // doubled: one before a quote is written as three, one before a letter stays one.
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // The run before a quote is doubled and one more escapes the quote itself.
      out.append(backslashes * 2 + 1, '\\');
      out += '"';
    } else {
      out.append(backslashes, '\\');
      out += c;
    }
    backslashes = 0;
  }
  // The closing quote must not be escaped by a trailing run.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::vector<std::string> SplitWindowsCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false;  // an argument has begun (an empty quoted one counts)
  bool quoted = false;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inArg) {
        args.push_back(current);
        current.clear();
        inArg = false;
      }
      ++i;
      continue;
    }
    // Set before the character is looked at, so a pair of quotes with nothing between them still
    // yields an empty argument.
    inArg = true;
    if (c == '\\') {
      std::size_t run = 0;
      while (i < n && line[i] == '\\') {
        ++run;
        ++i;
      }
      if (i < n && line[i] == '"') {
        // Three backslashes and a quote give one backslash and a literal quote; two give one
        // backslash, and the quote then opens or closes quoting.
        current.append(run / 2, '\\');
        if (run % 2 == 1) {
          current += '"';
          ++i;
        }
        // An even run leaves the quote to be read as a delimiter on the next turn.
      } else {
        current.append(run, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < n && line[i + 1] == '"') {
        current += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current += c;
    ++i;
  }
  // The last argument has no blank behind it, and one whose quote was never closed is kept too.
  if (inArg) args.push_back(current);
  return args;
}

std::string PercentEncodeUserinfo(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    // Unsigned, so that the shift below gives an index from 0 to 15: byte 0xE9 becomes "%E9".
    unsigned char c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string MaskTexts(std::string text, const std::vector<std::string>& masked) {
  for (const std::string& m : masked) {
    if (!m.empty()) text = ReplaceAll(text, m, kMask);
  }
  return text;
}

std::string Escape(const std::string& value, EscapeTable table) {
  std::string out;
  for (char c : value) {
    // A backslash gets no special treatment. The table needs a pair for it if Unescape is to
    // restore texts that contain one; otherwise a literal backslash followed by a table letter
    // would come back as that letter's character.
    auto rule = std::find_if(table.begin(), table.end(), [c](const auto& r) { return r.first == c; });
    if (rule != table.end()) {
      out += '\\';
      out += rule->second;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view body, EscapeTable table) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\' && i + 1 < body.size()) {
      auto rule =
          std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.second == body[i + 1]; });
      if (rule != table.end()) {
        out += rule->first;
        // Skips the letter too, so the second half of an escaped backslash is not taken for the
        // start of another escape.
        ++i;
        continue;
      }
    }
    out += body[i];
  }
  return out;
}

}  // namespace runner
