// Test tooling for the server side: a free loopback port, a log that records its lines
// (thread-safe, since the server logs from its own thread), and a server with one client
// connected for sessions against the simulated library.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ProxyClient.h"
#include "SimLibrary.h"
#include "proxy/server/ILog.h"
#include "proxy/server/PassThruDeviceServer.h"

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

// After a connection has ended: waits until the server has opened its listener for the
// listeners-th time (its line "State: WaitingForConnection"; a client that connects before the
// old listener is closed would be cut off with it), connects, and checks that the new client is
// served (opcode 0 answered with status 1).
Tarvik32Client::ProxyClient ConnectNextClient(RecordingLog& log, int32_t port, size_t listeners,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A server on a free port with one client connected, and the simulated library of the test
// parameter's API version, loaded (and reset) before the server loads it.
class SimSessionTest : public testing::TestWithParam<SimApi> {
 protected:
  void SetUp() override;
  void TearDown() override;
  bool V404() const { return GetParam() == SimApi::V0404; }

  std::optional<SimLibrary> sim_;
  RecordingLog log_;
  std::stop_source stop_;
  std::optional<Velmar::J2534::Proxy::Server::PassThruDeviceServer> server_;
  std::optional<Tarvik32Client::ProxyClient> client_;
  int32_t port_ = 0;
};

}  // namespace TestSupport
