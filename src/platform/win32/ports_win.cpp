// The port probe and the holder of a port on Windows. A connect to a free port of 127.0.0.1 is not
// refused at once there: the system tries the SYN again and gives up after about two seconds, which
// every probe of a free port, every port of a scan and the check before each start would pay. The
// system's table of listening sockets answers at once, so it decides first: no socket that a connect
// to 127.0.0.1 could reach means refused without a connect. A socket that could take it is confirmed
// by a connect (which is then answered at once), so the answers stay those of a plain connect: a
// socket on "::" that takes IPv6 only, which the table cannot tell, is still refused. Neither call
// decides whether a port is busy: the core does (PortStateOf), from FindListener, which reports
// every listener of the port on any address, and asks Connect only where that reports none.
// The system headers in the order Windows needs: winsock2.h before windows.h, windows.h first.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/sliced_sleep.h"
#include "platform/win32/win_platform.h"
#include "sys/win32/win_util.h"

namespace runner {
namespace {

// How long a connect waits for its answer once the table has shown a listener that could take it;
// a listener on the loopback answers in well under a millisecond.
constexpr long kConnectTimeoutMs = 500;

struct TableListener {
  bool reachesLoopback = false;  // a connect to 127.0.0.1 may reach it
  DWORD pid = 0;
};

// One family's rows of the listening sockets; false when the system cannot give them.
template <typename Table>
bool ReadTable(ULONG family, std::vector<unsigned char>& buffer) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD rc = ::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                           TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (rc == NO_ERROR && !buffer.empty()) return true;
    if (rc != ERROR_INSUFFICIENT_BUFFER && !(rc == NO_ERROR && buffer.empty())) return false;
    // The table may grow between the two calls: some room to spare.
    buffer.assign(std::max<std::size_t>(size, sizeof(Table)) + 16 * sizeof(Table), 0);
  }
  return false;
}

bool IsV4Loopback(DWORD networkOrder) { return ::ntohl(networkOrder) == INADDR_LOOPBACK; }

// Every socket listening on the TCP port, IPv4 and IPv6; nullopt when the IPv4 table cannot be read
// (a system without IPv6 has no IPv6 table, which costs nothing).
std::optional<std::vector<TableListener>> TcpListeners(int port) {
  std::vector<TableListener> found;
  std::vector<unsigned char> buffer;
  if (!ReadTable<MIB_TCPTABLE_OWNER_PID>(AF_INET, buffer)) return std::nullopt;
  const auto* v4 = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < v4->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = v4->table[i];
    if (::ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
    found.push_back({row.dwLocalAddr == INADDR_ANY || IsV4Loopback(row.dwLocalAddr), row.dwOwningPid});
  }
  buffer.clear();
  if (ReadTable<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, buffer)) {
    const auto* v6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < v6->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = v6->table[i];
      if (::ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
      // "::" takes IPv4 too unless it was made for IPv6 only; "::ffff:a.b.c.d" is an IPv4 address.
      static constexpr unsigned char kAny[16] = {};
      static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
      DWORD mapped = 0;
      std::memcpy(&mapped, row.ucLocalAddr + 12, sizeof mapped);
      const bool any = std::memcmp(row.ucLocalAddr, kAny, sizeof kAny) == 0;
      const bool v4 = std::memcmp(row.ucLocalAddr, kMapped, sizeof kMapped) == 0 &&
                      (mapped == INADDR_ANY || IsV4Loopback(mapped));
      found.push_back({any || v4, row.dwOwningPid});
    }
  }
  return found;
}

// The file name of a process's program ("httpd.exe"); empty when it is not ours to ask.
std::string ProgramName(DWORD pid) {
  if (pid == 0) return {};
  if (pid == 4) return "System";  // the kernel: HTTP.sys and the other drivers' sockets
  win::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.Valid()) return {};
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!::QueryFullProcessImageNameW(process.Get(), 0, path.data(), &size)) return {};
  path.resize(size);
  const std::size_t slash = path.find_last_of(L"\\/");
  return win::Narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

}  // namespace

WinsockPortProber::WinsockPortProber(bool askTable) : askTable_(askTable) {
  WSADATA data{};
  started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockPortProber::~WinsockPortProber() {
  if (started_) ::WSACleanup();
}

ProbeResult WinsockPortProber::Connect(int port) {
  if (!started_) return ProbeResult::SocketError;
  if (askTable_) {
    if (const std::optional<std::vector<TableListener>> listeners = TcpListeners(port)) {
      if (std::none_of(listeners->begin(), listeners->end(),
                       [](const TableListener& l) { return l.reachesLoopback; })) {
        return ProbeResult::Refused;
      }
    }
  }
  return ConnectNow(port);
}

ProbeResult WinsockPortProber::ConnectNow(int port) {
  const SOCKET sock = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (sock == INVALID_SOCKET) return ProbeResult::SocketError;
  // Windows 10 1709 and later: a refused SYN is not sent again, so the refusal comes at once. Older
  // systems (and Wine) do not know the request; the timeout below bounds the wait there.
  TCP_INITIAL_RTO_PARAMETERS rto{TCP_INITIAL_RTO_UNSPECIFIED_RTT, TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS};
  DWORD returned = 0;
  ::WSAIoctl(sock, SIO_TCP_INITIAL_RTO, &rto, sizeof rto, nullptr, 0, &returned, nullptr, nullptr);
  u_long nonBlocking = 1;
  ::ioctlsocket(sock, FIONBIO, &nonBlocking);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  ProbeResult result = ProbeResult::Refused;
  if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    result = ProbeResult::Accepted;
  } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(sock, &writable);
    FD_SET(sock, &failed);
    timeval timeout{0, kConnectTimeoutMs * 1000};
    if (::select(0, nullptr, &writable, &failed, &timeout) > 0 && FD_ISSET(sock, &writable)) {
      int error = 0;
      int length = sizeof error;
      ::getsockopt(sock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
      if (error == 0) result = ProbeResult::Accepted;
    }
  }
  ::closesocket(sock);
  return result;
}

// select() rather than WSAPoll, which does not report a refused connection on older systems.
bool WinsockPortProber::Answers(int port, AnswerSign sign, int timeoutMs, const std::function<void()>& idle) {
  const bool greeting = sign == AnswerSign::Greeting;
  if (!started_) return false;
  const SOCKET sock = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (sock == INVALID_SOCKET) return false;
  u_long nonBlocking = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = false;
  if (::ioctlsocket(sock, FIONBIO, &nonBlocking) != 0) {
    ::closesocket(sock);
    return false;
  }
  if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    connected = true;
  } else if (::WSAGetLastError() != WSAEWOULDBLOCK) {
    ::closesocket(sock);
    return false;
  }
  const std::int64_t deadline = SteadyNowMs() + std::max(timeoutMs, 0);
  bool answered = false;
  for (;;) {
    if (connected && !greeting) {
      answered = true;
      break;
    }
    // Looked at once more when the time is over: what has come by then counts.
    const std::int64_t left = std::max<std::int64_t>(deadline - SteadyNowMs(), 0);
    const std::int64_t sliceMs = std::min<std::int64_t>(left, kIdleWakeMs);
    timeval slice{0, static_cast<long>(sliceMs * 1000)};
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(sock, connected ? &readable : &writable);
    FD_SET(sock, &failed);
    const int n = ::select(0, &readable, &writable, &failed, &slice);
    if (n == SOCKET_ERROR || FD_ISSET(sock, &failed)) break;  // refused or reset
    if (FD_ISSET(sock, &writable)) {
      connected = true;
      continue;
    }
    if (FD_ISSET(sock, &readable)) {
      char byte = 0;
      const int got = ::recv(sock, &byte, 1, 0);
      if (got > 0) answered = true;
      if (got > 0 || got == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK) break;  // a byte, or closed
    }
    if (left == 0) break;
    if (idle) idle();
  }
  ::closesocket(sock);
  return answered;
}

std::optional<PortHolder> WinPortOwnerFinder::FindListener(int port) {
  const std::optional<std::vector<TableListener>> listeners = TcpListeners(port);
  if (!listeners || listeners->empty()) return std::nullopt;
  // The first socket whose program can be named; otherwise the first one's process id alone.
  for (const TableListener& listener : *listeners) {
    std::string name = ProgramName(listener.pid);
    if (!name.empty()) return PortHolder{static_cast<int>(listener.pid), std::move(name)};
  }
  return PortHolder{static_cast<int>(listeners->front().pid), std::string()};
}

}  // namespace runner
