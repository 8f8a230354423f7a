// The platform-neutral part of TcpSocket: ownership, the checks both sides share and the wait
// for input. The system calls are in posix/ and win32/.
#include "platform/TcpSocket.h"

#include <string>
#include <thread>
#include <utility>

#include "j2534/Exception.h"
#include "platform/TcpSocketShared.h"

namespace Velmar::Platform {

namespace TcpSocketShared {

// Holds the platform-neutral half of the loopback TCP wrappers: the argument and state checks, the
// move and close handling, and the timed waits for input. The native socket calls are made through
// each platform's TcpSocketShared functions. TcpConnection and TcpListener each own one handle; a
// move hands it over and leaves kNoSocket behind, so one handle is closed by one object only. Both
// waits turn a millisecond timeout into a steady_clock deadline for the shared WaitReadable.
void CheckPort(int32_t port) {
  if (port < 0 || port > 65535) throw J2534::ArgumentOutOfRangeException("port");
}

void ThrowClosed() { throw J2534::InvalidOperationException("The socket is closed."); }

std::string Endpoint(int32_t port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace TcpSocketShared

TcpConnection::~TcpConnection() { Close(); }

// The moved-from connection is left closed, not failed and with no pending error, so its
// destructor does nothing.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoSocket)),
      failed_(std::exchange(other.failed_, false)),
      pendingError_(std::exchange(other.pendingError_, 0)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    // Closes this object's own socket first, or its handle would be lost when overwritten.
    Close();
    handle_ = std::exchange(other.handle_, kNoSocket);
    failed_ = std::exchange(other.failed_, false);
    pendingError_ = std::exchange(other.pendingError_, 0);
  }
  return *this;
}

bool TcpConnection::WaitForInput(int32_t timeoutMs) {
  if (!IsOpen()) TcpSocketShared::ThrowClosed();
  // A negative timeout counts as 0, so the wait only looks: a timeoutMs of -5 gives a deadline of
  // now.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  if (!TcpSocketShared::WaitReadable(handle_, deadline)) return false;
  if (Available() > 0) return true;
  // Readable without bytes: the end of the stream or a broken connection.
  std::this_thread::sleep_until(deadline);
  return false;
}

bool TcpConnection::WaitReadable(int32_t timeoutMs) {
  if (!IsOpen()) TcpSocketShared::ThrowClosed();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  return TcpSocketShared::WaitReadable(handle_, deadline);
}

void TcpConnection::Close() noexcept {
  if (handle_ == kNoSocket) return;
  // The handle is reset before the system call, so a second Close finds kNoSocket and returns.
  TcpSocketShared::CloseSocket(std::exchange(handle_, kNoSocket));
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

void TcpListener::Close() noexcept {
  if (handle_ == kNoSocket) return;
  TcpSocketShared::CloseSocket(std::exchange(handle_, kNoSocket));
}

}  // namespace Velmar::Platform
