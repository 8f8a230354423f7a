// Test tooling for the server side: a free loopback port and a log that records its lines
// (thread-safe, since the server logs from its own thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ProxyClient.h"
#include "proxy/server/ILog.h"

namespace TestSupport {

// A port on 127.0.0.1 that nothing listened on a moment ago.
int32_t FreePort();

// A client connection to the port, retried for a while (15 s) as long as nothing listens yet.
Tarvik32Client::ProxyClient ConnectWhenListening(int32_t port);

// Records "I <line>" and "E <line>".
class RecordingLog final : public Velmar::J2534::Proxy::Server::ILog {
 public:
  void Info(std::string_view line) override;
  void Error(std::string_view line) override;

  std::vector<std::string> Lines();
  // Waits until the line has been logged (count times in all); true when it was in time.
  bool WaitFor(const std::string& line, std::chrono::milliseconds timeout, size_t count = 1);
  size_t Count(const std::string& line);

 private:
  void Add(std::string line);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace TestSupport
