#include <windows.h>

#include "platform/files.h"
#include "platform/win32/win_util.h"

namespace runner::files {
namespace {

FileStatus Failed(DWORD err) {
  return FileStatus{static_cast<int>(err), win::SystemErrorText(err),
                    err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS};
}

HANDLE H(File& file) { return reinterpret_cast<HANDLE>(file.Handle()); }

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

FileStatus CreateNew(const std::string& path, bool /*ownerOnly*/, File& file) {
  // Not shared while it is written, so no other process reads it half-done; the new file takes its
  // folder's access list, as the file it replaces had. Handles are not inherited unless asked for.
  HANDLE h = ::CreateFileW(win::Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed(::GetLastError());
  file.Handle() = reinterpret_cast<std::intptr_t>(h);
  return {};
}

FileStatus WriteAll(File& file, const std::string& bytes) {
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
  DWORD err = ::FlushFileBuffers(H(file)) ? 0 : ::GetLastError();
  if (!::CloseHandle(H(file)) && err == 0) err = ::GetLastError();
  file.Handle() = File::kNone;
  return err == 0 ? FileStatus{} : Failed(err);
}

FileStatus SetMode(const std::string& /*path*/, unsigned /*mode*/) { return {}; }

FileStatus Replace(const std::string& from, const std::string& to) {
  // rename() fails onto an existing file on Windows; MoveFileExW replaces it, and WRITE_THROUGH
  // returns only once the move is on the disk.
  if (::MoveFileExW(win::Widen(from).c_str(), win::Widen(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  return Failed(::GetLastError());
}

void Remove(const std::string& path) { ::DeleteFileW(win::Widen(path).c_str()); }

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
