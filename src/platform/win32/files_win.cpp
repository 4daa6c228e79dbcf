#include "platform/win32/files_win.h"

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <mutex>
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

FileStatus CreateNew(const std::string& path, bool ownerOnly, File& file) {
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

FileStatus SetMode(const std::string& path, unsigned /*mode*/) {
  // Windows has no mode to keep: a file that takes the place of another gets its folder's access list,
  // as the one it replaces had, once it is complete (an empty list of its own, inheritance on).
  ACL none{};
  if (!::InitializeAcl(&none, sizeof none, ACL_REVISION)) return Failed(::GetLastError());
  std::wstring wide = win::Widen(path);
  const DWORD err = ::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, &none, nullptr);
  return err == ERROR_SUCCESS ? FileStatus{} : Failed(err);
}

FileStatus Replace(const std::string& from, const std::string& to) {
  // rename() fails onto an existing file on Windows; MoveFileExW replaces it, and WRITE_THROUGH
  // returns only once the move is on the disk. A virus scanner or the search indexer opens a file
  // that was just written for a moment without sharing its deletion: the replace is tried again for
  // about a second before that counts as a failure.
  const std::wstring source = win::Widen(from);
  const std::wstring target = win::Widen(to);
  std::lock_guard<std::mutex> lock(Gate());
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      Begun().erase(source);
      return {};
    }
    const DWORD err = ::GetLastError();
    if ((err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED && err != ERROR_LOCK_VIOLATION) ||
        attempt >= kReplaceAttempts) {
      return Failed(err);
    }
    ::Sleep(kReplacePauseMs);
  }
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
