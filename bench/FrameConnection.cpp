/*
 * Wraps one loopback TCP socket with a reused 64 KiB receive buffer. Connect retries refused
 * connections until a deadline and sets a 10 s receive timeout. RoundTrip sends a command and
 * parses the response frame out of the buffer, calling ReceiveMore to refill it. start_, end_ and
 * next_ mark the current frame, the end of the received bytes and the start of the following
 * frame, so bytes that arrive past one response stay for the next call. The move operations hand
 * over the descriptor and leave the source at -1, so the source's destructor closes nothing.
 */
#include "FrameConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "FrameLayout.h"

namespace Tarvik32Bench {

namespace {

using namespace FrameLayout;

constexpr size_t kBufferSize = 64 * 1024;

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

FrameConnection FrameConnection::Connect(int32_t port, int32_t patienceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (;;) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw SystemError("socket");
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // A hung server fails the run instead of stopping it for good.
      const timeval limit{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      FrameConnection connection(fd);
      connection.buffer_.resize(kBufferSize);
      return connection;
    }
    const int error = errno;
    ::close(fd);
    // Only ECONNREFUSED is retried, every 10 ms, until the deadline passes; any other connect
    // error fails at once.
    if (error != ECONNREFUSED || std::chrono::steady_clock::now() >= deadline) {
      // errno was saved before close could overwrite it, and is restored so that SystemError
      // reports the connect failure.
      errno = error;
      throw SystemError("connect to 127.0.0.1:" + std::to_string(port));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

FrameConnection::~FrameConnection() { Close(); }

FrameConnection::FrameConnection(FrameConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      start_(other.start_),
      end_(other.end_),
      next_(other.next_) {}

FrameConnection& FrameConnection::operator=(FrameConnection&& other) noexcept {
  if (this != &other) {
    // Closing first keeps the old descriptor from leaking when another one is moved in.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    start_ = other.start_;
    end_ = other.end_;
    next_ = other.next_;
  }
  return *this;
}

void FrameConnection::Close() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void FrameConnection::Send(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      throw SystemError("send");
    }
    // send may take only part of the bytes; the loop sends the rest until the span is empty.
    bytes = bytes.subspan(static_cast<size_t>(sent));
  }
}

void FrameConnection::ReceiveMore() {
  // A full buffer is compacted by moving its unread bytes to the front. When the frame already
  // starts at 0 nothing can be freed, so the frame cannot fit.
  if (end_ == buffer_.size()) {
    if (start_ == 0) throw std::runtime_error("response frame larger than the receive buffer");
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  for (;;) {
    const ssize_t got = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
    if (got > 0) {
      end_ += static_cast<size_t>(got);
      return;
    }
    if (got == 0) throw std::runtime_error("the server closed the connection");
    if (errno == EINTR) continue;
    // Because Connect set SO_RCVTIMEO, a receive that times out reports EAGAIN or EWOULDBLOCK.
    if (errno == EAGAIN || errno == EWOULDBLOCK) throw std::runtime_error("no response within 10 s");
    throw SystemError("recv");
  }
}

std::span<const uint8_t> FrameConnection::RoundTrip(std::span<const uint8_t> frame) {
  // Steps past the frame handed out last, which ends the view returned by the previous call; when
  // every received byte is consumed, both indices go back to 0.
  start_ = next_;
  if (start_ == end_) start_ = end_ = 0;
  Send(frame);
  for (;;) {
    while (start_ < end_ && buffer_[start_] == 0) ++start_;  // keep-alive bytes of an idle proxy
    if (end_ - start_ >= kResponseHeader) {
      const int32_t length = Int32At(buffer_.data() + start_ + kResponseLength);
      // A frame must begin with 0xFE once the zero bytes are skipped.
      if (buffer_[start_] != 0xFE || length < 0) throw std::runtime_error("malformed response frame");
      // For example, a length of 10 needs 17 + 10 + 1 = 28 bytes from start_ before the frame is
      // returned.
      const size_t total = kResponseHeader + static_cast<size_t>(length) + 1;
      if (end_ - start_ >= total) {
        next_ = start_ + total;
        return std::span<const uint8_t>(buffer_.data() + start_, total);
      }
    }
    ReceiveMore();
  }
}

bool FrameConnection::WaitClosed(int32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd_, POLLIN, 0};
    // Timeouts and poll errors go back to recompute the time left, and the method returns false
    // once that reaches 0.
    if (::poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
    uint8_t scratch[256];
    const ssize_t got = ::recv(fd_, scratch, sizeof scratch, 0);
    // An orderly close or a hard error such as a reset counts as closed; data that is read is
    // discarded and the wait goes on.
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}

}  // namespace Tarvik32Bench
