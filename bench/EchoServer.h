// The floor of the benchmark: a raw loopback TCP ping-pong server in a process of its own. It
// does the least a server of this protocol can do per command: one blocking receive of the
// command frame, and one send of a response frame prepared in advance with the size (indeed
// the bytes) of the proxy's own answer to that opcode. No state, no device, no dispatch.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <sys/types.h>

namespace Tarvik32Bench {

class EchoServer {
 public:
  // Listens on 127.0.0.1 (a port of the system's choice) and forks the serving process, which
  // answers each command frame of one client with the response given for its opcode until that
  // client closes. The serving process is pinned like its parent (CPU affinity is inherited).
  explicit EchoServer(std::map<int32_t, std::vector<uint8_t>> responses);
  ~EchoServer();  // waits for the serving process; close the client first
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  int32_t Port() const { return port_; }
  pid_t Id() const { return process_; }

 private:
  [[noreturn]] static void Serve(int listener, const std::map<int32_t, std::vector<uint8_t>>& responses);

  int32_t port_ = 0;
  pid_t process_ = -1;
};

}  // namespace Tarvik32Bench
