// The proxy under test as a child process: the built tarvik32 started with a free port, its
// console captured, and the ways to reach it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProxyClient.h"

namespace EndToEnd {

// The id of this test process.
int32_t OwnProcessId();
// The path of this test program (to start it as a stand-in parent).
std::string OwnProgramPath();
// The built tarvik32, as the platform's process start wants the path.
std::string ProxyProgramPath();
// The built example client.
std::string ClientProgramPath();

class ProxyProcess {
 public:
  // Starts tarvik32 with the arguments as given; with linesToRead, its console pipe is closed
  // after that many lines (see ChildProcess).
  explicit ProxyProcess(const std::vector<std::string>& arguments, std::optional<size_t> linesToRead = std::nullopt);

  TestSupport::ChildProcess& Process() { return *process_; }
  // A client connection, retried while nothing listens yet.
  Tarvik32Client::ProxyClient Connect(int32_t port);

 private:
  std::unique_ptr<TestSupport::ChildProcess> process_;
};

}  // namespace EndToEnd
