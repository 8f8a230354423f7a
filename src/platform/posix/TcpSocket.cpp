// TCP sockets on POSIX systems: BSD sockets, poll and FIONREAD.
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "j2534/Exception.h"
#include "platform/TcpSocketShared.h"

namespace Velmar::Platform {

namespace {

using namespace TcpSocketShared;

// The one place where a system error becomes one of ours.
[[noreturn]] void ThrowSocketError(std::string_view operation, int code) {
  char text[256] = {};
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* reason = strerror_r(code, text, sizeof text);
  std::string message(operation);
  message += ": ";
  message += reason;
  throw J2534::Exception(message);
}

int Fd(SocketHandle handle) noexcept { return static_cast<int>(handle); }

SocketHandle Handle(int fd) noexcept { return fd < 0 ? kNoSocket : static_cast<SocketHandle>(fd); }

sockaddr_in LoopbackAddress(int32_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(kLoopbackAddress);
  return address;
}

// A new TCP socket, owned by the connection or listener that wraps it.
int NewSocket(std::string_view operation) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) ThrowSocketError(operation, errno);
  return fd;
}

}  // namespace

namespace TcpSocketShared {

void CloseSocket(SocketHandle handle) noexcept { ::close(Fd(handle)); }

bool WaitReadable(SocketHandle handle, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{Fd(handle), POLLIN, 0};
    const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) ThrowSocketError("Unable to wait for data on the connection", errno);
    // A signal, or a timer that ended the wait a little early: wait out the rest.
    if (ready == 0 && std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace TcpSocketShared

TcpConnection TcpConnection::ConnectLoopback(int32_t port) {
  CheckPort(port);
  const std::string operation = "Could not connect to " + Endpoint(port);
  TcpConnection connection(Handle(NewSocket(operation)));
  const sockaddr_in address = LoopbackAddress(port);
  int result;
  do {
    result = ::connect(Fd(connection.handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result < 0 && errno == EINTR);
  if (result < 0) ThrowSocketError(operation, errno);
  return connection;
}

void TcpConnection::Send(std::span<const uint8_t> bytes) {
  if (!IsOpen()) ThrowClosed();
  if (pendingError_ != 0) {
    failed_ = true;
    ThrowSocketError("Unable to write data to the transport connection", std::exchange(pendingError_, 0));
  }
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a vanished peer must be an error of this call, not a SIGPIPE for the process.
    const ssize_t sent = ::send(Fd(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      ThrowSocketError("Unable to write data to the transport connection", errno);
    }
    bytes = bytes.subspan(static_cast<size_t>(sent));
  }
}

size_t TcpConnection::Receive(std::span<uint8_t> buffer) {
  if (!IsOpen()) ThrowClosed();
  if (buffer.empty()) return 0;
  if (pendingError_ != 0) {
    failed_ = true;
    ThrowSocketError("Unable to read data from the transport connection", std::exchange(pendingError_, 0));
  }
  for (;;) {
    const ssize_t received = ::recv(Fd(handle_), buffer.data(), buffer.size(), 0);
    if (received >= 0) return static_cast<size_t>(received);
    if (errno == EINTR) continue;
    failed_ = true;
    ThrowSocketError("Unable to read data from the transport connection", errno);
  }
}

size_t TcpConnection::ReceiveWaiting(std::span<uint8_t> buffer) {
  if (!IsOpen()) ThrowClosed();
  if (buffer.empty() || pendingError_ != 0) return 0;
  for (;;) {
    const ssize_t received = ::recv(Fd(handle_), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (received >= 0) return static_cast<size_t>(received);  // 0: the end of the stream
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) pendingError_ = errno;
    return 0;
  }
}

size_t TcpConnection::Available() {
  if (!IsOpen()) ThrowClosed();
  int count = 0;
  if (::ioctl(Fd(handle_), FIONREAD, &count) < 0) {
    failed_ = true;
    ThrowSocketError("Unable to query the bytes waiting on the connection", errno);
  }
  return count > 0 ? static_cast<size_t>(count) : 0;
}

TcpListener TcpListener::Listen(int32_t port) {
  CheckPort(port);
  const std::string operation = "Could not listen on " + Endpoint(port);
  TcpListener listener(Handle(NewSocket(operation)));
  const int fd = Fd(listener.handle_);
  // Winsock lets a listener bind a port that a closed connection of it still holds in TIME_WAIT;
  // POSIX systems do so only with SO_REUSEADDR. Without it a server that reopens its listener
  // after closing a connection would fail to bind. (It does not allow two listeners on a port.)
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) ThrowSocketError(operation, errno);
  const sockaddr_in address = LoopbackAddress(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) ThrowSocketError(operation, errno);
  if (::listen(fd, SOMAXCONN) < 0) ThrowSocketError(operation, errno);
  return listener;
}

TcpConnection TcpListener::Accept() {
  if (!IsOpen()) ThrowClosed();
  for (;;) {
    const int fd = ::accept4(Fd(handle_), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return TcpConnection(Handle(fd));
    if (errno == EINTR) continue;
    ThrowSocketError("Could not accept a connection", errno);
  }
}

int32_t TcpListener::Port() const {
  if (!IsOpen()) ThrowClosed();
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(Fd(handle_), reinterpret_cast<sockaddr*>(&address), &size) < 0) {
    ThrowSocketError("Could not read the listener's address", errno);
  }
  return ntohs(address.sin_port);
}

}  // namespace Velmar::Platform
