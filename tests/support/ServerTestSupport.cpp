/*
 * Supports server tests: picks a free port, connects a client with retries, and records the
 * server's log lines so tests can wait on them. SimSessionTest loads the simulated library, starts
 * the server on a fresh port and connects one client. Its TearDown releases them again.
 */
#include "ServerTestSupport.h"

#include <algorithm>
#include <thread>

#include "platform/TcpSocket.h"

namespace TestSupport {

int32_t FreePort() {
  // Port 0 lets the system choose an unused port; the listener closes on return, which leaves the
  // port free but not reserved.
  Velmar::Platform::TcpListener listener = Velmar::Platform::TcpListener::Listen(0);
  return listener.Port();
}

Tarvik32Client::ProxyClient ConnectWhenListening(int32_t port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (true) {
    try {
      // Any exception counts as nothing listening yet; it is retried every 2 ms until 15 s have
      // passed, and then the last exception is rethrown.
      return Tarvik32Client::ProxyClient(port);
    } catch (const std::exception&) {
      if (std::chrono::steady_clock::now() > deadline) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

void RecordingLog::Info(std::string_view line) { Add("I " + std::string(line)); }
void RecordingLog::Error(std::string_view line) { Add("E " + std::string(line)); }

void RecordingLog::Add(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
  changed_.notify_all();
}

std::vector<std::string> RecordingLog::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

size_t RecordingLog::Count(const std::string& line) {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), line));
}

bool RecordingLog::WaitFor(const std::string& line, std::chrono::milliseconds timeout, size_t count) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before any waiting, so lines logged earlier already count; count is a
  // running total, not new lines since the call.
  return changed_.wait_for(lock, timeout, [&] {
    return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), line)) >= count;
  });
}

Tarvik32Client::ProxyClient ConnectNextClient(RecordingLog& log, int32_t port, size_t listeners,
                                              std::chrono::milliseconds timeout) {
  // EXPECT failures are recorded but do not stop the test, so a client is still connected and
  // returned.
  EXPECT_TRUE(log.WaitFor("I State: WaitingForConnection", timeout, listeners)) << "listener " << listeners;
  Tarvik32Client::ProxyClient client = ConnectWhenListening(port);
  EXPECT_EQ(client.Call(0).Status, 1) << "the next client is not served";
  return client;
}

void SimSessionTest::SetUp() {
  // sim_ is emplaced first, and the port is chosen just before Start.
  sim_.emplace(GetParam());
  port_ = FreePort();
  server_.emplace(log_);
  server_->Start(port_, stop_.get_token());
  client_.emplace(ConnectWhenListening(port_));
}

void SimSessionTest::TearDown() {
  // The client connection is closed before stop is requested, and only then is the server
  // destroyed.
  client_.reset();
  stop_.request_stop();
  server_.reset();
}

}  // namespace TestSupport
