#include "EchoServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Tarvik32Bench {

namespace {

// Command frame: start byte, opcode (at 1), check word, payload length (at 9), payload, end byte.
constexpr size_t kCommandHeader = 13;

int32_t Int32At(const uint8_t* bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                              (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

}  // namespace

EchoServer::EchoServer(std::map<int32_t, std::vector<uint8_t>> responses) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(listener, 1) < 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) < 0) {
    const std::string reason = std::strerror(errno);
    ::close(listener);
    throw std::runtime_error("echo listener: " + reason);
  }
  port_ = ntohs(address.sin_port);
  process_ = ::fork();
  if (process_ < 0) {
    ::close(listener);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (process_ == 0) Serve(listener, responses);
  ::close(listener);
}

EchoServer::~EchoServer() {
  if (process_ <= 0) return;
  int status = 0;
  // The serving process ends when its client closes; a stuck one is not waited for long.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(process_, &status, WNOHANG) == process_) return;
    ::usleep(10000);
  }
  ::kill(process_, SIGKILL);
  ::waitpid(process_, &status, 0);
}

void EchoServer::Serve(int listener, const std::map<int32_t, std::vector<uint8_t>>& responses) {
  const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  if (client < 0) ::_exit(1);
  std::vector<uint8_t> buffer(64 * 1024);
  size_t start = 0;
  size_t end = 0;
  for (;;) {
    if (start == end) start = end = 0;
    const ssize_t got = ::recv(client, buffer.data() + end, buffer.size() - end, 0);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      ::_exit(got == 0 ? 0 : 1);
    }
    end += static_cast<size_t>(got);
    while (end - start >= kCommandHeader) {
      const int32_t length = Int32At(buffer.data() + start + 9);
      const size_t total = kCommandHeader + (length > 0 ? static_cast<size_t>(length) : 0) + 1;
      if (total > buffer.size()) ::_exit(2);
      if (end - start < total) break;
      const auto response = responses.find(Int32At(buffer.data() + start + 1));
      if (response == responses.end()) ::_exit(3);
      if (::send(client, response->second.data(), response->second.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(response->second.size())) {
        ::_exit(4);
      }
      start += total;
    }
    if (start > 0 && end == buffer.size()) {
      std::memmove(buffer.data(), buffer.data() + start, end - start);
      end -= start;
      start = 0;
    }
  }
}

}  // namespace Tarvik32Bench
