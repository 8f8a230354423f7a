#include "ProxyProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace Tarvik32Bench {

namespace {

// A loopback port that nothing listened on a moment ago.
int32_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

}  // namespace

ProxyProcess::ProxyProcess(const std::string& program) : port_(FreePort()) {
  std::vector<std::string> arguments{program, "-pid", std::to_string(::getpid()), "-tcpport", std::to_string(port_)};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int error = ::posix_spawn(&process_, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
}

ProxyProcess::~ProxyProcess() {
  if (process_ <= 0) return;
  ::kill(process_, SIGTERM);
  int status = 0;
  // A wrapper given as the program (a profiler, a tracer) may take its time or ignore the signal.
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(process_, &status, WNOHANG) == process_) return;
    ::usleep(10000);
  }
  ::kill(process_, SIGKILL);
  ::waitpid(process_, &status, 0);
}

}  // namespace Tarvik32Bench
