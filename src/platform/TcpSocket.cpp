// The platform-neutral part of TcpSocket: ownership moves and the checks both sides share. The
// system calls are in posix/ and win32/.
#include "platform/TcpSocket.h"

#include <string>
#include <utility>

#include "j2534/Exception.h"
#include "platform/TcpSocketShared.h"

namespace Velmar::Platform {

namespace TcpSocketShared {

void CheckPort(int32_t port) {
  if (port < 0 || port > 65535) throw J2534::ArgumentOutOfRangeException("port");
}

void ThrowClosed() { throw J2534::InvalidOperationException("The socket is closed."); }

}  // namespace TcpSocketShared

TcpConnection::~TcpConnection() { Close(); }

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoSocket)), failed_(std::exchange(other.failed_, false)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kNoSocket);
    failed_ = std::exchange(other.failed_, false);
  }
  return *this;
}

TcpListener::~TcpListener() { Close(); }

TcpListener::TcpListener(TcpListener&& other) noexcept : handle_(std::exchange(other.handle_, kNoSocket)) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kNoSocket);
  }
  return *this;
}

}  // namespace Velmar::Platform
