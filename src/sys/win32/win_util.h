#pragma once
// Small Windows helpers shared by the backends, the stand-ins of the test run and the tests: text
// between UTF-8 (or a code page) and the UTF-16 of the wide API, the system's text of an error number,
// the system's folders, and an owned handle.
#include <windows.h>

#include <string>
#include <string_view>

namespace runner::win {

// The core holds UTF-8 bytes; the wide API wants UTF-16. Invalid bytes become U+FFFD. Another code
// page is for what the system hands over in one: a console's output, main's argv (CP_ACP).
std::wstring Widen(std::string_view bytes, UINT codePage = CP_UTF8);
// UTF-16 in UTF-8, or in a code page; a character the code page lacks becomes its default character.
std::string Narrow(std::wstring_view utf16, UINT codePage = CP_UTF8);

// "The system cannot find the file specified.": the system's text of an error, "" where it has none.
std::string SystemMessage(DWORD err);
// "The system cannot find the file specified. (2)": the system's text and number of an error.
std::string SystemErrorText(DWORD err);

// Whether bytes are well-formed UTF-8 (pure ASCII is).
bool IsUtf8(std::string_view bytes);

// Text in a code page as UTF-8; bytes the code page cannot read become U+FFFD.
std::string ToUtf8(std::string_view bytes, UINT codePage);

// The system's OEM code page (936 on a Chinese Windows, 437 on an American one), in which the system's
// console tools write: taken from the system, not from GetOEMCP(), which a program with the UTF-8
// manifest is told is 65001.
UINT SystemOemCodePage();

// The system's folders ("C:\Windows\system32", "C:\Windows"), UTF-8, without a trailing separator.
std::string SystemFolder();
std::string WindowsFolder();

// Owns one handle (INVALID_HANDLE_VALUE and null both mean none).
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = other.Release();
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE Get() const { return h_; }
  bool Valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE Release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void Reset() {
    if (Valid()) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace runner::win
