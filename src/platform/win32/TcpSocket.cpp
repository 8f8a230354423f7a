// TCP sockets on Windows: Winsock 2, select and FIONREAD.
#include "platform/TcpSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <string_view>

#include "j2534/Exception.h"
#include "platform/TcpSocketShared.h"

namespace Velmar::Platform {

namespace {

using namespace TcpSocketShared;

// The one place where a Winsock error becomes one of ours.
[[noreturn]] void ThrowSocketError(std::string_view operation, int code) {
  char text[512] = {};
  // The system's text for the code, in the default language. The length excludes the terminating
  // null, and the loop below strips the trailing line break and blanks. When no text is found
  // (length 0), the message falls back to the bare code, e.g. "Could not accept a connection:
  // Winsock error 10054".
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) --length;
  std::string message(operation);
  message += ": ";
  if (length > 0) {
    message.append(text, length);
  } else {
    message += "Winsock error " + std::to_string(code);
  }
  throw J2534::Exception(message);
}

// WSAGetLastError belongs to the calling thread and a later Winsock call may overwrite it, so this
// must run right after the call that failed.
[[noreturn]] void ThrowLastSocketError(std::string_view operation) { ThrowSocketError(operation, WSAGetLastError()); }

// Winsock is started once for the life of the process, the first time a socket is made.
void EnsureWinsock() {
  // A function-local static is initialised once, even with several threads, so WSAStartup runs a
  // single time and its result is kept.
  static const int startup = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  // A failed start is never retried: every later socket creation throws again with the same code.
  if (startup != 0) ThrowSocketError("Could not start Winsock", startup);
}

SOCKET Native(SocketHandle handle) noexcept { return static_cast<SOCKET>(handle); }

sockaddr_in LoopbackAddress(int32_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // htons puts the port in network byte order: 8080 (0x1F90) goes out as the bytes 0x1F, 0x90.
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(kLoopbackAddress);
  return address;
}

SOCKET NewSocket(std::string_view operation) {
  EnsureWinsock();
  // Winsock sockets block by default, which Send, Receive and Accept below rely on to wait for the
  // peer.
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) ThrowLastSocketError(operation);
  return socket;
}

}  // namespace

namespace TcpSocketShared {

void CloseSocket(SocketHandle handle) noexcept { ::closesocket(Native(handle)); }

bool WaitReadable(SocketHandle handle, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounding up keeps a remainder below a microsecond from becoming a zero timeout. For example,
    // 2.5 s left gives 2500000 µs, which is the timeval {2, 500000}. A deadline already past gives
    // 0, a mere check.
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    const long micros = left.count() > 0 ? static_cast<long>(left.count()) : 0;
    timeval timeout{micros / 1000000, micros % 1000000};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Native(handle), &readable);
    // Winsock ignores select's first argument. The result counts the ready sockets and is 0 when
    // the time ran out.
    const int ready = ::select(0, &readable, nullptr, nullptr, &timeout);
    if (ready == SOCKET_ERROR) ThrowLastSocketError("Unable to wait for data on the connection");
    // The system timer may end the wait a little before the deadline.
    if (ready > 0 || std::chrono::steady_clock::now() >= deadline) return ready > 0;
  }
}

}  // namespace TcpSocketShared

TcpConnection TcpConnection::ConnectLoopback(int32_t port) {
  CheckPort(port);
  const std::string operation = "Could not connect to " + Endpoint(port);
  // The socket is wrapped before connect, so the connection that owns it holds it when connect
  // throws.
  TcpConnection connection(static_cast<SocketHandle>(NewSocket(operation)));
  const sockaddr_in address = LoopbackAddress(port);
  if (::connect(Native(connection.handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
      SOCKET_ERROR) {
    ThrowLastSocketError(operation);
  }
  return connection;
}

void TcpConnection::Send(std::span<const uint8_t> bytes) {
  if (!IsOpen()) ThrowClosed();
  while (!bytes.empty()) {
    // send takes an int length, so a larger span goes out in pieces of at most INT_MAX bytes. send
    // may also take fewer than asked, and the loop goes on from the first byte not yet sent.
    const int chunk = bytes.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes.size());
    const int sent = ::send(Native(handle_), reinterpret_cast<const char*>(bytes.data()), chunk, 0);
    if (sent == SOCKET_ERROR) {
      failed_ = true;
      ThrowLastSocketError("Unable to write data to the transport connection");
    }
    bytes = bytes.subspan(static_cast<size_t>(sent));
  }
}

size_t TcpConnection::Receive(std::span<uint8_t> buffer) {
  if (!IsOpen()) ThrowClosed();
  if (buffer.empty()) return 0;
  // A buffer above INT_MAX is filled only up to INT_MAX bytes. A result of 0 is the peer's orderly
  // end of the stream.
  const int size = buffer.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(buffer.size());
  const int received = ::recv(Native(handle_), reinterpret_cast<char*>(buffer.data()), size, 0);
  if (received == SOCKET_ERROR) {
    failed_ = true;
    ThrowLastSocketError("Unable to read data from the transport connection");
  }
  return static_cast<size_t>(received);
}

size_t TcpConnection::ReceiveWaiting(std::span<uint8_t> buffer) {
  // Winsock has no per-call non-blocking receive: look first, then take what is there (the
  // receive does not block, and a failure of it is one the next Receive would have met).
  const size_t waiting = Available();
  if (waiting == 0 || buffer.empty()) return 0;
  // For example, with 10 bytes waiting and a 64-byte buffer, at most 10 are taken. With a 4-byte
  // buffer, at most 4 are taken.
  return Receive(buffer.first(std::min(waiting, buffer.size())));
}

size_t TcpConnection::Available() {
  if (!IsOpen()) ThrowClosed();
  u_long count = 0;
  if (::ioctlsocket(Native(handle_), FIONREAD, &count) == SOCKET_ERROR) {
    failed_ = true;
    ThrowLastSocketError("Unable to query the bytes waiting on the connection");
  }
  // u_long always fits in size_t here, and FIONREAD never reports a negative count.
  return static_cast<size_t>(count);
}

TcpListener TcpListener::Listen(int32_t port) {
  CheckPort(port);
  const std::string operation = "Could not listen on " + Endpoint(port);
  TcpListener listener(static_cast<SocketHandle>(NewSocket(operation)));
  const SOCKET socket = Native(listener.handle_);
  // No SO_REUSEADDR here: Winsock binds a port held in TIME_WAIT without it, and on Winsock that
  // option would let another socket bind the same port.
  const sockaddr_in address = LoopbackAddress(port);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
    ThrowLastSocketError(operation);
  }
  if (::listen(socket, SOMAXCONN) == SOCKET_ERROR) ThrowLastSocketError(operation);
  return listener;
}

TcpConnection TcpListener::Accept() {
  if (!IsOpen()) ThrowClosed();
  // Blocks until a peer connects. The new socket is handed to its own TcpConnection.
  const SOCKET socket = ::accept(Native(handle_), nullptr, nullptr);
  if (socket == INVALID_SOCKET) ThrowLastSocketError("Could not accept a connection");
  return TcpConnection(static_cast<SocketHandle>(socket));
}

int32_t TcpListener::Port() const {
  if (!IsOpen()) ThrowClosed();
  sockaddr_in address{};
  int size = sizeof address;
  if (::getsockname(Native(handle_), reinterpret_cast<sockaddr*>(&address), &size) == SOCKET_ERROR) {
    ThrowLastSocketError("Could not read the listener's address");
  }
  // The port as bound, turned back into host byte order.
  return ntohs(address.sin_port);
}

}  // namespace Velmar::Platform
