/*
 * Wraps Windows calls for text, error messages, code pages and system folders so that callers work
 * with std::string. Widen and Narrow are the base: messages, folders and code page text all pass
 * through UTF-16 and leave by Narrow as UTF-8. No function keeps state between calls. A Windows
 * call that fails shows as an empty string or as the next fallback, not as an error code.
 */
#include "sys/win32/win_util.h"

#include <cwchar>

namespace runner::win {

// Converts in two calls: the first, without a buffer, returns the length needed, the second fills
// a string of that length. The input's size is passed, so no terminator is needed or counted.
std::wstring Widen(std::string_view bytes, UINT codePage) {
  // The API treats a length of 0 as an error, so empty text is answered here.
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), size, out.data(), n);
  return out;
}

// Measures and then fills, as Widen does. The last two arguments stay null because the API demands
// that for CP_UTF8.
std::string Narrow(std::wstring_view utf16, UINT codePage) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int n = ::WideCharToMultiByte(codePage, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(codePage, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string SystemMessage(DWORD err) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in text, hence the cast of a pointer to
  // a pointer. Inserts are ignored because no arguments are passed: a "%1" in a message stays as
  // it is.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // When the call fails, n is 0 and text still null, which gives an empty message.
  std::wstring message(text != nullptr ? text : L"", n);
  if (text != nullptr) ::LocalFree(text);
  // System messages end in CR LF; cutting it lets a caller append to the line, as SystemErrorText
  // does with the number.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return Narrow(message);
}

std::string SystemErrorText(DWORD err) {
  std::string message = SystemMessage(err);
  if (message.empty()) message = "System error";
  return message + " (" + std::to_string(err) + ")";
}

bool IsUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The lead byte gives the length; overlong forms, surrogates and values above U+10FFFF are not UTF-8.
    std::size_t length = 0;
    // The range allowed for the second byte; certain lead bytes narrow it. ED 9F BF passes, while
    // ED A0 80 would be a surrogate and fails because A0 is above 9F.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off at the end is refused here, before the loop below could read past it.
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      // Only the second byte has the narrowed range; later ones may be anything from 80 to BF.
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

std::string ToUtf8(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  const std::wstring wide = Widen(bytes, codePage);
  // If nothing could be converted, for instance with a code page the system lacks, the bytes come
  // back unchanged rather than lost.
  return wide.empty() ? std::string(bytes) : Narrow(wide);
}

UINT SystemOemCodePage() {
  // The system's own record first: it also tells a system set to UTF-8 for every program.
  wchar_t value[16] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", L"OEMCP",
                     RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS) {
    const UINT page = static_cast<UINT>(std::wcstoul(value, nullptr, 10));
    // wcstoul gives 0 for text without leading digits, and then the locale is asked instead.
    if (page != 0) return page;
  }
  // Else the OEM code page of the system's locale.
  DWORD page = 0;
  // LOCALE_RETURN_NUMBER writes a DWORD instead of digits, but the size is still counted in
  // wchar_t: 4 / 2 = 2.
  if (::GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTCODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<wchar_t*>(&page), sizeof page / sizeof(wchar_t)) != 0 &&
      page != 0) {
    return page;
  }
  return ::GetOEMCP();
}

namespace {

// On success get returns the length without the terminator; when the buffer is too small, the size
// needed with it. So n >= size means: grow to n and ask once more.
std::string FolderFrom(UINT (*get)(wchar_t*, UINT)) {
  std::wstring folder(MAX_PATH, L'\0');
  UINT n = get(folder.data(), static_cast<UINT>(folder.size()));
  if (n >= folder.size()) {
    folder.resize(n);
    n = get(folder.data(), static_cast<UINT>(folder.size()));
  }
  // A second answer that still does not fit leaves the folder empty, as does a failure (0).
  folder.resize(n < folder.size() ? n : 0);
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return Narrow(folder);
}

// These wrappers have the plain calling convention FolderFrom's parameter expects; the API's own
// differs on 32-bit x86.
UINT SystemDirectory(wchar_t* buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); }
// The system-wide folder: GetWindowsDirectoryW may name a private one for a user of a terminal
// server.
UINT WindowsDirectory(wchar_t* buffer, UINT size) { return ::GetSystemWindowsDirectoryW(buffer, size); }

}  // namespace

std::string SystemFolder() { return FolderFrom(SystemDirectory); }

std::string WindowsFolder() { return FolderFrom(WindowsDirectory); }

}  // namespace runner::win
