// The benchmark's client side of one loopback TCP connection, kept lean so that it adds the same
// small cost to every kind of round trip it times: a command frame leaves with one send, and
// the response frame is received into one reused buffer, usually with one receive.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Tarvik32Bench {

class FrameConnection {
 public:
  // Connects to 127.0.0.1 and the port, retrying while nothing listens yet (for a server that
  // is still starting); raises std::runtime_error when the patience runs out.
  static FrameConnection Connect(int32_t port, int32_t patienceMs);

  FrameConnection() = default;
  ~FrameConnection();
  FrameConnection(FrameConnection&& other) noexcept;
  FrameConnection& operator=(FrameConnection&& other) noexcept;
  FrameConnection(const FrameConnection&) = delete;
  FrameConnection& operator=(const FrameConnection&) = delete;

  // Sends the command frame and returns the response frame, without the zero bytes that an idle
  // proxy sends before it. The view holds until the next call. A response that does not come
  // within 10 s, or a connection that ends first, raises std::runtime_error.
  std::span<const uint8_t> RoundTrip(std::span<const uint8_t> frame);
  // Sends bytes without waiting for an answer (Close gets none).
  void Send(std::span<const uint8_t> bytes);
  // True when the peer closes the connection within the time.
  bool WaitClosed(int32_t timeoutMs);
  void Close() noexcept;

 private:
  explicit FrameConnection(int fd) : fd_(fd) {}
  void ReceiveMore();

  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;  // first byte of the next frame
  size_t end_ = 0;    // end of the bytes received
  size_t next_ = 0;   // where the next frame begins, once the current one has been handed out
};

}  // namespace Tarvik32Bench
