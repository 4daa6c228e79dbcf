#pragma once
// Small text helpers shared by several subsystems.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runner {

// Every occurrence replaced, left to right; inserted text is never scanned again. Case-sensitive.
std::string ReplaceAll(const std::string& text, const std::string& search, const std::string& replacement);
std::string ToForwardSlashes(std::string text);
std::string ToLowerAscii(std::string text);
// Equal when ASCII letter case is ignored (the rule for INI names and catalog keys).
bool SameTextAscii(std::string_view a, std::string_view b);
bool StartsWith(std::string_view text, std::string_view prefix);
// Removes every character at or below the blank (code < 33) from both ends.
std::string TrimControl(std::string_view text);

// One argument for a Windows command line: always in double quotes; a double quote inside is preceded
// by a backslash, and every run of backslashes before such a quote or before the closing quote doubled.
std::string QuoteWindowsArg(const std::string& arg);
// The Windows C runtime's splitting of a command line into arguments (quotes, backslashes before quotes,
// "" inside quotes). The inverse of QuoteWindowsArg.
std::vector<std::string> SplitWindowsCommandLine(std::string_view commandLine);

// Percent-encodes everything but the unreserved characters (RFC 3986 letters, digits, "-._~"), so a
// value is carried as the user-information part of an address and cannot change host, port or path.
std::string PercentEncodeUserinfo(const std::string& text);

// Replaces every occurrence of every non-empty masked text by "******".
std::string MaskTexts(std::string text, const std::vector<std::string>& masked);

inline constexpr const char* kMask = "******";

// One escape rule: the character and what stands for it behind the backslash.
using EscapeTable = std::initializer_list<std::pair<char, char>>;

// Every character of the table written as a backslash and its letter.
std::string Escape(const std::string& value, EscapeTable table);
// The inverse of Escape; a backslash before any other character stands for itself, as in PHP.
std::string Unescape(std::string_view body, EscapeTable table);

}  // namespace runner
