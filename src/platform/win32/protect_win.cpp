// windows.h before the headers that build on it.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <dpapi.h>
// clang-format on

#include <cstring>
#include <limits>

#include "core/util/error.h"
#include "platform/win32/win_platform.h"
#include "sys/win32/win_util.h"

namespace runner {
namespace {

// Frees what the data-protection calls allocate.
class LocalBlob {
 public:
  DATA_BLOB blob{};
  ~LocalBlob() {
    if (blob.pbData != nullptr) {
      ::SecureZeroMemory(blob.pbData, blob.cbData);
      ::LocalFree(blob.pbData);
    }
  }
  std::string Bytes() const { return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData); }
};

DATA_BLOB In(const std::string& bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

std::string DpapiProtector::Protect(const std::string& plain) {
  DATA_BLOB in = In(plain);
  LocalBlob out;
  if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    throw RunnerError("Can not protect the password: " + win::SystemErrorText(::GetLastError()));
  }
  return out.Bytes();
}

std::optional<std::string> DpapiProtector::Unprotect(const std::string& blob) {
  DATA_BLOB in = In(blob);
  LocalBlob out;
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    return std::nullopt;
  }
  return out.Bytes();
}

bool DpapiProtector::HasProtectedForm(const std::string& blob) {
  // Every blob begins with its version, 1, then on Windows the provider
  // {df9d8cd0-1501-11d1-8c7a-00c04fc297eb}; Wine's own implementation writes its marker there instead,
  // so that the program run under Wine tells its blobs from clear text as well.
  static constexpr unsigned char kVersion[] = {0x01, 0x00, 0x00, 0x00};
  static constexpr unsigned char kProvider[] = {0xd0, 0x8c, 0x9d, 0xdf, 0x01, 0x15, 0xd1, 0x11,
                                                0x8c, 0x7a, 0x00, 0xc0, 0x4f, 0xc2, 0x97, 0xeb};
  static constexpr char kWineMarker[] = "Wine Crypt32 ok";  // with its terminating zero
  const auto at = [&blob](std::size_t offset, const void* bytes, std::size_t size) {
    return blob.size() >= offset + size && std::memcmp(blob.data() + offset, bytes, size) == 0;
  };
  return at(0, kVersion, sizeof kVersion) &&
         (at(4, kProvider, sizeof kProvider) || at(4, kWineMarker, sizeof kWineMarker));
}

std::string DpapiProtector::KeyDescription() { return "the current Windows user's data-protection key"; }

std::uint32_t BCryptRandom::Uniform(std::uint32_t upperExclusive) {
  if (upperExclusive <= 1) return 0;
  // Values at or above the largest multiple of upper are drawn again, so every result is equally likely.
  const std::uint32_t limit =
      std::numeric_limits<std::uint32_t>::max() - std::numeric_limits<std::uint32_t>::max() % upperExclusive;
  for (;;) {
    std::uint32_t value = 0;
    const NTSTATUS rc = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (rc != 0) {
      throw RunnerError("The system's random source failed (status " + std::to_string(static_cast<long>(rc)) +
                        ")");
    }
    if (value < limit) return value % upperExclusive;
  }
}

}  // namespace runner
