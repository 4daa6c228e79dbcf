#pragma once
// Windows-only helpers of the test support.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

namespace runner::testing {

// A socket bound exclusively to 127.0.0.1:port, or INVALID_SOCKET with WSAGetLastError() telling why.
SOCKET BindLoopbackExclusive(int port);

}  // namespace runner::testing
