#include "platform/win32/files_win.h"

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/files.h"
#include "sys/win32/win_util.h"

namespace runner::files {
namespace {

FileStatus Failed(DWORD err) {
  return FileStatus{static_cast<int>(err), win::SystemErrorText(err),
                    err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS};
}

HANDLE H(File& file) { return reinterpret_cast<HANDLE>(file.Handle()); }

// Every call that creates, writes, moves or removes a file holds the gate, and the files begun and
// not yet in place are listed, for AbandonTemporaries on another thread.
std::mutex& Gate() {
  static std::mutex gate;
  return gate;
}
std::set<std::wstring>& Begun() {
  static std::set<std::wstring> begun;
  return begun;
}

// How long a replace that another program holds up is tried again: 20 times 50 ms.
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplacePauseMs = 50;

struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};
using LocalMemory = std::unique_ptr<void, LocalFreer>;

// A security descriptor that lets only the user this process runs as open the file, with the system
// and the administrators (who may take any file anyway), and inherits nothing from the folder: a
// folder made under C:\ lets every user read what is in it.
DWORD OwnerOnlyDescriptor(LocalMemory& descriptor) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return ::GetLastError();
  const win::UniqueHandle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size))
    return ::GetLastError();
  wchar_t* sid = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
    return ::GetLastError();
  }
  const LocalMemory sidText(sid);
  const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")(A;;FA;;;SY)(A;;FA;;;BA)";
  PSECURITY_DESCRIPTOR made = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &made,
                                                              nullptr)) {
    return ::GetLastError();
  }
  descriptor.reset(made);
  return 0;
}

// A file's access list (its DACL) and whether it takes entries from its folder.
struct AccessList {
  LocalMemory descriptor;
  ACL* dacl = nullptr;  // null: no list, everyone may do anything
  bool inherits = false;

  bool Same(const AccessList& other) const {
    if (inherits != other.inherits || (dacl == nullptr) != (other.dacl == nullptr)) return false;
    if (dacl == nullptr) return true;
    if (dacl->AceCount != other.dacl->AceCount) return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* a = nullptr;
      void* b = nullptr;
      if (!::GetAce(dacl, i, &a) || !::GetAce(other.dacl, i, &b)) return false;
      const WORD size = static_cast<ACE_HEADER*>(a)->AceSize;
      if (size != static_cast<ACE_HEADER*>(b)->AceSize || std::memcmp(a, b, size) != 0) return false;
    }
    return true;
  }
};

std::optional<AccessList> AccessListOf(const wchar_t* path) {
  AccessList list;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list.dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  list.descriptor.reset(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(descriptor, &control, &revision)) return std::nullopt;
  if ((control & SE_DACL_PROTECTED) == 0 && list.dacl != nullptr) {
    for (DWORD i = 0; i < list.dacl->AceCount && !list.inherits; ++i) {
      void* ace = nullptr;
      list.inherits =
          ::GetAce(list.dacl, i, &ace) && (static_cast<ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE) != 0;
    }
  }
  return list;
}

}  // namespace

File::~File() {
  if (Open()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<RegularFileInfo> RegularFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(win::Widen(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return RegularFileInfo{(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, 0};
}

bool Exists(const std::string& path) {
  return ::GetFileAttributesW(win::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileStatus ReadWhole(const std::string& path, std::string& bytes) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, so it is reported as a folder, not as "access denied".
  win::UniqueHandle file(::CreateFileW(win::Widen(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) {
    FileStatus status = Failed(::GetLastError());
    status.atOpen = true;
    return status;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file.Get(), &info)) {
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Failed(ERROR_DIRECTORY);
    const unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    bytes.reserve(static_cast<std::size_t>(size));
  }
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &n, nullptr)) return Failed(::GetLastError());
    if (n == 0) return {};
    bytes.append(buffer, n);
  }
}

FileStatus ReadPart(const std::string& path, std::uint64_t offset, std::uint64_t length, std::string& bytes) {
  win::UniqueHandle file(::CreateFileW(win::Widen(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) return Failed(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file.Get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Failed(ERROR_DIRECTORY);
  }
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN)) return Failed(::GetLastError());
  char buffer[65536];
  while (length > 0) {
    const DWORD want =
        length < sizeof buffer ? static_cast<DWORD>(length) : static_cast<DWORD>(sizeof buffer);
    DWORD n = 0;
    if (!::ReadFile(file.Get(), buffer, want, &n, nullptr)) return Failed(::GetLastError());
    if (n == 0) break;
    bytes.append(buffer, n);
    length -= n;
  }
  return {};
}

FileStatus CreateFolder(const std::string& folder) {
  if (::CreateDirectoryW(win::Widen(folder).c_str(), nullptr)) return {};
  const DWORD err = ::GetLastError();
  return err == ERROR_ALREADY_EXISTS && IsFolder(folder) ? FileStatus{} : Failed(err);
}

FileStatus CreateNew(const std::string& path, Access access, File& file) {
  const bool ownerOnly = access == Access::OwnerOnly;
  // Not shared while it is written, so no other process reads it half-done; the new file takes its
  // folder's access list unless it is for its owner only. Handles are not inherited unless asked for.
  // Deletion is shared, so that an interrupt can remove it while it is still open.
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  LocalMemory descriptor;
  if (ownerOnly) {
    if (const DWORD err = OwnerOnlyDescriptor(descriptor)) return Failed(err);
    security.lpSecurityDescriptor = descriptor.get();
  }
  const std::wstring wide = win::Widen(path);
  std::lock_guard<std::mutex> lock(Gate());
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, ownerOnly ? &security : nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed(::GetLastError());
  file.Handle() = reinterpret_cast<std::intptr_t>(h);
  Begun().insert(wide);
  return {};
}

FileStatus WriteAll(File& file, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(Gate());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!::WriteFile(H(file), bytes.data() + done, piece, &n, nullptr)) return Failed(::GetLastError());
    done += n;
  }
  return {};
}

FileStatus FlushAndClose(File& file) {
  std::lock_guard<std::mutex> lock(Gate());
  DWORD err = ::FlushFileBuffers(H(file)) ? 0 : ::GetLastError();
  if (!::CloseHandle(H(file)) && err == 0) err = ::GetLastError();
  file.Handle() = File::kNone;
  return err == 0 ? FileStatus{} : Failed(err);
}

FileStatus FlushFile(const std::string& path) {
  // FlushFileBuffers needs a handle that may write; the tool that wrote the file has closed it.
  win::UniqueHandle file(::CreateFileW(win::Widen(path).c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return Failed(::GetLastError());
  return ::FlushFileBuffers(file.Get()) ? FileStatus{} : Failed(::GetLastError());
}

// Nothing to do: Windows keeps no folder list to flush apart, and Replace moves with write-through,
// returning only once the move is on the disk.
FileStatus FlushFolder(const std::string& /*folder*/) { return {}; }

FileStatus SetMode(const std::string& /*path*/, unsigned /*mode*/) {
  // Windows has no mode to keep: the replace gives the new file the replaced one's own access list, and
  // a new file keeps the one it was created with.
  return {};
}

FileStatus ReplaceWith(const ReplaceCalls& calls, const std::string& from, const std::string& to) {
  const std::wstring source = win::Widen(from);
  const std::wstring target = win::Widen(to);
  std::lock_guard<std::mutex> lock(Gate());
  // The new file takes the access list of the file it replaces (an owner-only settings file stays
  // owner-only; a file the folder's list applies to keeps that), not the list it was written under.
  // Where that list cannot be read or given, the new file keeps its own, which is the stricter one.
  if (calls.isFile(target.c_str())) calls.copyAccess(target.c_str(), source.c_str());
  for (int attempt = 0;; ++attempt) {
    // rename() fails onto an existing file on Windows; MoveFileExW replaces it, and WRITE_THROUGH
    // returns only once the move is on the disk.
    unsigned long err = 0;
    if (calls.move(source.c_str(), target.c_str(), err)) {
      Begun().erase(source);
      return {};
    }
    // A virus scanner or the search indexer opens a file that was just written for a moment without
    // sharing its deletion: the replace is tried again for about a second before that counts as a
    // failure.
    const bool passing =
        err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED || err == ERROR_LOCK_VIOLATION;
    if (!passing || attempt >= kReplaceAttempts) return Failed(err);
    calls.pause(kReplacePauseMs);
  }
}

const ReplaceCalls& SystemReplaceCalls() {
  static const ReplaceCalls calls{
      [](const wchar_t* path) {
        const DWORD attributes = ::GetFileAttributesW(path);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
      },
      [](const wchar_t* from, const wchar_t* to) {
        const std::optional<AccessList> wanted = AccessListOf(from);
        if (!wanted) return false;
        // The same list already (a secret replaced by its owner-only copy): nothing to give.
        const std::optional<AccessList> own = AccessListOf(to);
        if (own && own->Same(*wanted)) return true;
        // A list that takes nothing from the folder (protected, or without an inherited entry) is given
        // as it is; one that does keeps taking the folder's entries, which are the same in one folder.
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION |
            (wanted->inherits ? UNPROTECTED_DACL_SECURITY_INFORMATION : PROTECTED_DACL_SECURITY_INFORMATION);
        std::wstring path(to);
        return ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, what, nullptr, nullptr, wanted->dacl,
                                       nullptr) == ERROR_SUCCESS;
      },
      [](const wchar_t* from, const wchar_t* to, unsigned long& err) {
        if (::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        err = ::GetLastError();
        return false;
      },
      [](unsigned long ms) { ::Sleep(ms); },
  };
  return calls;
}

FileStatus Replace(const std::string& from, const std::string& to) {
  return ReplaceWith(SystemReplaceCalls(), from, to);
}

void Remove(const std::string& path) {
  const std::wstring wide = win::Widen(path);
  std::lock_guard<std::mutex> lock(Gate());
  ::DeleteFileW(wide.c_str());
  Begun().erase(wide);
}

void AbandonTemporaries() {
  // Never released: the process ends once the handler returns.
  Gate().lock();
  // A file still open is removed when its handle closes, which the end of the process does.
  for (const std::wstring& path : Begun()) ::DeleteFileW(path.c_str());
  Begun().clear();
}

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(win::Widen(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(win::Narrow(found.cFileName));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

int ProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

bool ProcessRunning(int pid) {
  if (pid <= 0) return false;
  win::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process.Valid()) return ::GetLastError() == ERROR_ACCESS_DENIED;  // exists, but not ours to ask
  DWORD code = 0;
  return ::GetExitCodeProcess(process.Get(), &code) && code == STILL_ACTIVE;
}

std::size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace runner::files
