// The byte stream of one client connection, buffered both ways. Packets are read and written
// field by field; without buffering every 4-byte field would cost a system call, and on the way
// out a small TCP segment of its own. Reads are served from a buffer that one receive fills
// with whatever has arrived; writes collect until Flush sends them with one send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "j2534/ByteStream.h"
#include "platform/TcpSocket.h"

namespace Velmar::J2534::Proxy::Server {

class ConnectionStream final : public ByteStream {
 public:
  // Room for the largest command frame (8192 payload bytes and 14 of framing) and then some.
  static constexpr size_t DefaultReceiveBufferSize = 16 * 1024;

  // Takes the connection over; it is closed with the stream.
  explicit ConnectionStream(Platform::TcpConnection connection,
                            size_t receiveBufferSize = DefaultReceiveBufferSize);
  ConnectionStream(ConnectionStream&&) noexcept = default;
  ConnectionStream& operator=(ConnectionStream&&) noexcept = default;

  // Serves buffered bytes first; with none buffered, blocks for one receive. Returns 0 at the end
  // of the stream (the peer has closed its side). A failed receive raises and leaves the stream
  // not Connected().
  size_t Read(std::span<uint8_t> buffer) override;
  // Collects the bytes for the next Flush; nothing is sent here.
  void Write(std::span<const uint8_t> bytes) override;
  // Sends everything written since the last Flush with one send. A failed send raises, drops the
  // unsent bytes and leaves the stream not Connected().
  void Flush() override;

  // Bytes that a Read can have without blocking: those buffered here and those waiting on the
  // socket. With none buffered, what is waiting is received into the buffer on the way.
  size_t Available();
  // True at once when bytes are buffered; otherwise TcpConnection::WaitForInput.
  bool WaitForInput(int32_t timeoutMs);
  // The connection is open and no read or write on it has failed.
  bool Connected() const noexcept { return connection_.Connected(); }
  // False once closed.
  bool IsOpen() const noexcept { return connection_.IsOpen(); }
  // Closes the connection; bytes not flushed are dropped. A second call does nothing.
  void Close() noexcept;

 private:
  Platform::TcpConnection connection_;
  std::vector<uint8_t> receiveBuffer_;
  size_t receiveStart_ = 0;  // next unread byte in receiveBuffer_
  size_t receiveEnd_ = 0;    // end of the bytes received into receiveBuffer_
  std::vector<uint8_t> sendBuffer_;
};

}  // namespace Velmar::J2534::Proxy::Server
