/*
 * Binds and listens on a loopback port in the parent, then forks; the child accepts one client and
 * answers each complete command frame with the prepared response for its opcode. The parent keeps
 * only the port and the child's pid, and the destructor waits for the child. The child ends by
 * _exit: 0 when the client closes, 1 on accept or receive errors, 2 for a frame larger than the
 * buffer, 3 for an unknown opcode, 4 for a short send.
 */
#include "EchoServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ChildExit.h"
#include "FrameLayout.h"
#include "LoopbackSocket.h"

namespace Tarvik32Bench {

using namespace FrameLayout;

EchoServer::EchoServer(std::map<int32_t, std::vector<uint8_t>> responses) {
  const int listener = BindLoopbackSocket(port_);
  if (::listen(listener, 1) < 0) {
    const std::string reason = std::strerror(errno);
    ::close(listener);
    throw std::runtime_error("echo listener: " + reason);
  }
  process_ = ::fork();
  if (process_ < 0) {
    ::close(listener);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  // The child runs Serve, which never returns, so only the parent reaches the close below.
  if (process_ == 0) Serve(listener, responses);
  ::close(listener);
}

EchoServer::~EchoServer() {
  // The serving process ends when its client closes; a stuck one is not waited for long.
  if (process_ > 0) AwaitChildExit(process_, 2000);
}

void EchoServer::Serve(int listener, const std::map<int32_t, std::vector<uint8_t>>& responses) {
  const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  if (client < 0) ::_exit(1);
  std::vector<uint8_t> buffer(64 * 1024);
  size_t start = 0;
  size_t end = 0;
  for (;;) {
    // Going back to 0 once all bytes are consumed keeps the most free room at the buffer's end.
    if (start == end) start = end = 0;
    const ssize_t got = ::recv(client, buffer.data() + end, buffer.size() - end, 0);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      ::_exit(got == 0 ? 0 : 1);
    }
    end += static_cast<size_t>(got);
    while (end - start >= kCommandHeader) {
      const int32_t length = Int32At(buffer.data() + start + kCommandLength);
      // Header, payload and end byte: a length of 4 gives 13 + 4 + 1 = 18 bytes, and a negative
      // length counts as no payload.
      const size_t total = kCommandHeader + (length > 0 ? static_cast<size_t>(length) : 0) + 1;
      if (total > buffer.size()) ::_exit(2);
      if (end - start < total) break;
      const auto response = responses.find(Int32At(buffer.data() + start + kCommandOpCode));
      if (response == responses.end()) ::_exit(3);
      if (::send(client, response->second.data(), response->second.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(response->second.size())) {
        ::_exit(4);
      }
      start += total;
    }
    // Compacts only when the buffer is full, so that a partial frame at the end has room to
    // finish.
    if (start > 0 && end == buffer.size()) {
      std::memmove(buffer.data(), buffer.data() + start, end - start);
      end -= start;
      start = 0;
    }
  }
}

}  // namespace Tarvik32Bench
