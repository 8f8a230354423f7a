#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Tarvik32Bench {

int BindLoopbackSocket(int32_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) < 0) {
    // The errno text is taken before close can change errno.
    const std::string reason = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot bind a loopback socket: " + reason);
  }
  // sin_port is in network byte order, so ntohs converts it before it reaches the caller.
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace Tarvik32Bench
