// The proxy under test: the real tarvik32 program, started as a child process on a free
// loopback port (pinned like the benchmark, since CPU affinity is inherited) and stopped at the
// end. It is told the benchmark's process id, so it also ends if the benchmark dies.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

namespace Tarvik32Bench {

class ProxyProcess {
 public:
  // Starts the program without -debug (no log lines: the state a client runs it in).
  explicit ProxyProcess(const std::string& program);
  ~ProxyProcess();  // stops the process
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;

  int32_t Port() const { return port_; }
  pid_t Id() const { return process_; }

 private:
  int32_t port_ = 0;
  pid_t process_ = -1;
};

}  // namespace Tarvik32Bench
