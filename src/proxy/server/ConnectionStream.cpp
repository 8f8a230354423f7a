#include "proxy/server/ConnectionStream.h"

#include <algorithm>
#include <cstring>

namespace Velmar::J2534::Proxy::Server {

namespace {

// A response larger than this (a long message read) may grow the send buffer for its own flush,
// but the memory is not kept for the rest of the connection.
constexpr size_t kRetainedSendCapacity = 64 * 1024;

}  // namespace

ConnectionStream::ConnectionStream(Platform::TcpConnection connection, size_t receiveBufferSize)
    : connection_(std::move(connection)), receiveBuffer_(std::max<size_t>(receiveBufferSize, 1)) {}

size_t ConnectionStream::Read(std::span<uint8_t> buffer) {
  if (buffer.empty()) return 0;
  if (receiveStart_ == receiveEnd_) {
    // A read as large as the buffer gains nothing from a copy through it.
    if (buffer.size() >= receiveBuffer_.size()) return connection_.Receive(buffer);
    receiveStart_ = 0;
    receiveEnd_ = connection_.Receive(receiveBuffer_);
    if (receiveEnd_ == 0) return 0;
  }
  const size_t count = std::min(buffer.size(), receiveEnd_ - receiveStart_);
  std::memcpy(buffer.data(), receiveBuffer_.data() + receiveStart_, count);
  receiveStart_ += count;
  return count;
}

void ConnectionStream::Write(std::span<const uint8_t> bytes) {
  sendBuffer_.insert(sendBuffer_.end(), bytes.begin(), bytes.end());
}

void ConnectionStream::Flush() {
  if (sendBuffer_.empty()) return;
  struct Reset {
    std::vector<uint8_t>& buffer;
    ~Reset() {
      buffer.clear();
      if (buffer.capacity() > kRetainedSendCapacity) buffer.shrink_to_fit();
    }
  } reset{sendBuffer_};
  connection_.Send(sendBuffer_);
}

size_t ConnectionStream::Available() {
  if (receiveStart_ == receiveEnd_) {
    // Nothing buffered: take what is waiting with the same system call that looks for it, so
    // that a command costs no extra call for the look. Unless that filled the buffer, nothing
    // more is waiting.
    receiveStart_ = 0;
    receiveEnd_ = connection_.ReceiveWaiting(receiveBuffer_);
    if (receiveEnd_ < receiveBuffer_.size()) return receiveEnd_;
  }
  return (receiveEnd_ - receiveStart_) + connection_.Available();
}

bool ConnectionStream::WaitForInput(int32_t timeoutMs) {
  if (receiveStart_ != receiveEnd_) return true;
  return connection_.WaitForInput(timeoutMs);
}

void ConnectionStream::Close() noexcept {
  connection_.Close();
  receiveStart_ = receiveEnd_ = 0;
  sendBuffer_.clear();
}

}  // namespace Velmar::J2534::Proxy::Server
