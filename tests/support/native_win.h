#pragma once
// Windows-only helpers of the test support.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

namespace runner::testing {

// A socket bound exclusively to 127.0.0.1:port, or INVALID_SOCKET with WSAGetLastError() telling why.
SOCKET BindLoopbackExclusive(int port);

// Puts the tests' sc.exe (from standinsDir) in the place of Wine's own, which has no qc and no 1060,
// and tells Wine to run it rather than its built-in program of that name: the panel and runnerctl
// start system tools only from the system's folder. Only ever in the test run's own prefix.
void InstallTestScInSystemFolder(const char* standinsDir);

}  // namespace runner::testing
