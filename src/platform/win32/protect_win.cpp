#include <windows.h>
#include <bcrypt.h>
#include <dpapi.h>

#include <limits>

#include "core/error.h"
#include "platform/win32/win_platform.h"
#include "platform/win32/win_util.h"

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
      throw RunnerError("The system's random source failed (status " + std::to_string(static_cast<long>(rc)) + ")");
    }
    if (value < limit) return value % upperExclusive;
  }
}

}  // namespace runner
