#include "ProxyProcess.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "ChildExit.h"
#include "LoopbackSocket.h"

extern char** environ;

namespace Tarvik32Bench {

namespace {

// A loopback port that nothing listened on a moment ago.
int32_t FreePort() {
  int32_t port = 0;
  ::close(BindLoopbackSocket(port));
  return port;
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
  // A wrapper given as the program (a profiler, a tracer) may take its time or ignore the signal.
  AwaitChildExit(process_, 3000);
}

}  // namespace Tarvik32Bench
