// TCP on the loopback interface: a listener on 127.0.0.1 and the connections it accepts (or
// that a test client opens). Both own one native socket, are move-only and close it when they
// are destroyed. Every platform failure is raised as the system's general error (Exception)
// with a text that names the operation and the system's reason; sockets keep the platform's
// default options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Velmar::Platform {

// A Winsock SOCKET or a POSIX file descriptor, widened so that this header needs neither.
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};

class TcpConnection {
 public:
  TcpConnection() noexcept = default;
  ~TcpConnection();
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // A connection to 127.0.0.1 and the port (0 to 65535, else ArgumentOutOfRangeException).
  static TcpConnection ConnectLoopback(int32_t port);

  // False once closed (or moved from).
  bool IsOpen() const noexcept { return handle_ != kNoSocket; }
  // Open and no read or write on it has failed. The peer closing its side is not a failure: it
  // shows as the end of the stream, and a later write fails.
  bool Connected() const noexcept { return IsOpen() && !failed_; }

  // Sends all of the bytes, blocking until the system has taken them.
  void Send(std::span<const uint8_t> bytes);
  // Blocks until at least one byte has arrived and returns what is there, up to buffer.size();
  // 0 when the peer has closed its side (or buffer is empty).
  size_t Receive(std::span<uint8_t> buffer);
  // The number of bytes waiting to be received (FIONREAD).
  size_t Available();
  // Receives what is waiting, up to buffer.size(), without blocking: 0 when nothing is waiting,
  // at the end of the stream, or when the connection has broken. It looks and takes in one step
  // where Available and Receive would take two; a failure of the connection is not raised here
  // but by the next Send or Receive, as it would have been without this call.
  size_t ReceiveWaiting(std::span<uint8_t> buffer);
  // Waits at most timeoutMs milliseconds (0: just looks) until bytes are waiting; true when they
  // are. When the peer has closed its side or the connection has broken, nothing will come: the
  // wait then takes its whole time and answers false, so that a caller that polls in a loop
  // keeps its pace instead of spinning.
  bool WaitForInput(int32_t timeoutMs);
  // Waits at most timeoutMs milliseconds until Receive would not block: bytes are waiting or the
  // stream has ended. For clients that must see the peer close.
  bool WaitReadable(int32_t timeoutMs);

  // Closes the socket; a second call does nothing.
  void Close() noexcept;

 private:
  friend class TcpListener;
  explicit TcpConnection(SocketHandle handle) noexcept : handle_(handle) {}

  SocketHandle handle_ = kNoSocket;
  bool failed_ = false;
  // A failure of the connection that ReceiveWaiting took from the system and the next Send or
  // Receive reports (the system reports such a failure once).
  int pendingError_ = 0;
};

class TcpListener {
 public:
  TcpListener() noexcept = default;
  ~TcpListener();
  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds 127.0.0.1 and the port (0 to 65535, else ArgumentOutOfRangeException; 0 lets the
  // system choose) and listens with the largest backlog the system allows (SOMAXCONN).
  static TcpListener Listen(int32_t port);

  // Blocks until a client connects and returns its connection.
  TcpConnection Accept();
  // The port the listener is bound to.
  int32_t Port() const;

  bool IsOpen() const noexcept { return handle_ != kNoSocket; }
  // Closes the socket; connections still waiting in its queue are dropped. A second call does
  // nothing.
  void Close() noexcept;

 private:
  explicit TcpListener(SocketHandle handle) noexcept : handle_(handle) {}

  SocketHandle handle_ = kNoSocket;
};

}  // namespace Velmar::Platform
