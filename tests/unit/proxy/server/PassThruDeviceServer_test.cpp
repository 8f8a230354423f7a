// The connection server over real loopback connections: framing errors, keep-alive bytes,
// Close, lost and waiting clients, the ports and the refusal of a second start. Device sessions
// against the simulated library are in PassThruDeviceSession_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>

#include "HexBytes.h"
#include "ProxyClient.h"
#include "ServerTestSupport.h"
#include "j2534/Exception.h"
#include "proxy/server/PassThruDeviceServer.h"

namespace Velmar::J2534::Proxy::Server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Tarvik32Client::ProxyClient;
using TestSupport::ConnectNextClient;
using TestSupport::Hex;
using TestSupport::RecordingLog;

// Waits for an event (a log line, a closed connection, the end of the loop) are limits, not
// measurements: they end as soon as the event comes, so they are generous for a loaded machine.
// The few tests that measure time say what they measure from.
class ServerTest : public testing::Test {
 protected:
  void StartServer(int32_t port) {
    port_ = port;
    server_.emplace(log_);
    done_ = server_->Start(port, stop_.get_token());
    ASSERT_TRUE(log_.WaitFor("I State: WaitingForConnection", 10s));
  }
  void StartServer() { StartServer(TestSupport::FreePort()); }

  void TearDown() override {
    stop_.request_stop();
    server_.reset();
  }

  // The state is logged just before the listener opens: retry for a moment.
  ProxyClient Connect() { return TestSupport::ConnectWhenListening(port_); }

  RecordingLog log_;
  std::stop_source stop_;
  std::optional<PassThruDeviceServer> server_;
  std::shared_future<void> done_;
  int32_t port_ = 0;
};

TEST_F(ServerTest, AnswersEveryOpcodeOutsideTheTableWithAnEmptySuccess) {
  StartServer();
  ProxyClient client = Connect();
  for (int32_t opcode : {0, 25, -1, 99}) {
    const auto response = client.Call(opcode);
    EXPECT_EQ(response.OpCode, opcode);
    EXPECT_EQ(response.Status, 1);
    EXPECT_TRUE(response.Payload.empty());
  }
  EXPECT_EQ(client.Call(0).Frame, Hex("FE 00000000 FFFFFFFF 01000000 00000000 21"));
  EXPECT_TRUE(log_.WaitFor("I Processing command 99", 5s));
  EXPECT_TRUE(log_.WaitFor("I Processing command -1", 5s));
}

TEST_F(ServerTest, RefusesDeviceCommandsBeforeADeviceIsLoaded) {
  StartServer();
  ProxyClient client = Connect();
  const auto open = client.Call(2);
  EXPECT_EQ(open.Status, 4);
  EXPECT_EQ(open.Payload.size(), 38u);
  EXPECT_EQ(open.ErrorFlag(), 0);
  EXPECT_EQ(open.ErrorMessage(), "The PassThru Device is not loaded");

  // The device check comes before the payload is read.
  const auto disconnect = client.Call(5);
  EXPECT_EQ(disconnect.ErrorMessage(), "The PassThru Device is not loaded");
  for (int32_t opcode = 2; opcode <= 24; ++opcode) {
    if (opcode == 3) continue;
    const auto response = client.Call(opcode, Hex("01000000 02000000 03000000"));
    EXPECT_EQ(response.Status, 4) << opcode;
    EXPECT_EQ(response.ErrorMessage(), "The PassThru Device is not loaded") << opcode;
  }
  const auto lines = log_.Lines();
  const auto first = std::find(lines.begin(), lines.end(), "I Processing command Open");
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(*(first + 1), "E The PassThru Device is not loaded");
  EXPECT_EQ(*(first + 2), "I State: WaitingForCommand");
}

TEST_F(ServerTest, LoadFromXmlWithoutALoadableLibrary) {
  StartServer();
  ProxyClient client = Connect();
  const std::string xml =
      "<Device><Vendor>V</Vendor><Name>N</Name><ConfigApplication>C</ConfigApplication>"
      "<FunctionLibrary>/nonexistent/library.so</FunctionLibrary><J2534Version>0</J2534Version>"
      "<J2534PlatformTarget>0</J2534PlatformTarget><Protocols/></Device>";
  const auto response = client.Call(1, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
  EXPECT_EQ(response.Status, 4);
  EXPECT_EQ(response.ErrorFlag(), 1);
  EXPECT_EQ(response.ErrorMessage(),
            "Failed to load the J2534 library. Make sure the driver for your device is installed");
  // Not logged: the line after the command is the next state.
  const auto lines = log_.Lines();
  const auto at = std::find(lines.begin(), lines.end(), "I Processing command LoadFromXml");
  ASSERT_NE(at, lines.end());
  for (auto it = at + 1; it != lines.end(); ++it) EXPECT_NE((*it)[0], 'E') << *it;

  // Malformed and missing definitions are general errors with flag 0.
  const auto broken = client.Call(1, Hex("3C 44 65"));
  EXPECT_EQ(broken.Status, 4);
  EXPECT_EQ(broken.ErrorFlag(), 0);
  const auto none = client.Call(1);
  EXPECT_EQ(none.Status, 4);
  EXPECT_EQ(none.ErrorFlag(), 0);
}

TEST_F(ServerTest, StrayBytesAndBadFramesGetNoResponse) {
  StartServer();
  ProxyClient client = Connect();
  client.SendRaw(Hex("00 21"));
  // A wrong check word: 9 bytes consumed, the rest read as what follows.
  client.SendRaw(Hex("FE 02000000 02000000"));
  EXPECT_EQ(client.Call(0).Status, 1);
  EXPECT_EQ(log_.Count("E Invalid command packet received"), 3u);

  // An oversized length: logged; the announced bytes are not skipped.
  client.SendRaw(Hex("FE 02000000 FDFFFFFF 28230000 AA BB"));
  EXPECT_EQ(client.Call(8).Status, 4);
  EXPECT_TRUE(log_.WaitFor("E Data length of 9000 exceed the max capacity of 8192", 5s));
  EXPECT_EQ(log_.Count("E Invalid command packet received"), 5u);
}

TEST_F(ServerTest, SendsKeepAliveBytesOnAnIdleConnection) {
  StartServer();
  // The connection's idle time starts when the server has accepted it, after the test's clock
  // started: the first byte is written no earlier than 1000 ms on that clock, the second no
  // earlier than 1000 ms after the first was written, so 2000 ms. The upper bounds leave a
  // loaded machine about a second and catch a byte that comes a whole interval late.
  const auto start = std::chrono::steady_clock::now();
  ProxyClient client = Connect();
  const auto first = client.ReadByte(4000);
  const auto firstAt = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(first, std::optional<uint8_t>(0));
  EXPECT_GT(firstAt, 1000ms);
  EXPECT_LT(firstAt, 2000ms);
  const auto second = client.ReadByte(4000);
  const auto secondAt = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(second, std::optional<uint8_t>(0));
  EXPECT_GT(secondAt, 2000ms);
  EXPECT_LT(secondAt - firstAt, 2000ms);

  // Commands back to back see no keep-alive byte, and a response restarts the idle time: 60 ms
  // between them leave a loaded machine more than 900 ms before a byte would be due.
  for (int i = 0; i < 20; ++i) {
    client.Call(0);
    std::this_thread::sleep_for(60ms);
  }
  EXPECT_EQ(client.ZeroBytesSeen(), 0);
}

// Sends bytes the given time after the last thing the server sent (at `since`), unless a
// keep-alive byte has come in the meantime (a loaded machine that overslept); returns the time
// of sending, or none (and `since` moved to that keep-alive byte) to try again.
std::optional<Clock::time_point> SendAfterIdle(ProxyClient& client, Clock::time_point& since,
                                               std::chrono::milliseconds idle, std::span<const uint8_t> bytes) {
  std::this_thread::sleep_until(since + idle);
  if (client.ReadByte(0)) {
    since = Clock::now();
    return std::nullopt;
  }
  const auto sentAt = Clock::now();
  client.SendRaw(bytes);
  return sentAt;
}

// The time from sending the bytes, 600 ms into an idle stretch, to the next keep-alive byte.
std::optional<Clock::duration> KeepAliveAfter(ProxyClient& client, Clock::time_point since,
                                              std::span<const uint8_t> bytes) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto sentAt = SendAfterIdle(client, since, 600ms, bytes);
    if (!sentAt) continue;
    if (client.ReadByte(4000) != std::optional<uint8_t>(0)) return std::nullopt;
    return Clock::now() - *sentAt;
  }
  return std::nullopt;
}

// The idle time of the command loop, seen through the keep-alive byte. The bytes are sent 600 ms
// after the server's last response or zero byte. When they restart the idle time, the next zero
// byte cannot come before 1000 ms after they were sent; when they do not, it comes about 400 ms
// after them. The bound of 950 ms leaves a loaded machine 550 ms of delay either way.
TEST_F(ServerTest, AnInvalidFrameRestartsTheIdleTimeAndAFailedTurnLeavesIt) {
  StartServer();
  ProxyClient client = Connect();
  client.Call(0);

  // An oversized payload length fails the turn: the zero byte keeps its time.
  const auto afterOversized = KeepAliveAfter(client, Clock::now(), Hex("FE 02000000 FDFFFFFF 28230000"));
  ASSERT_TRUE(afterOversized) << "no keep-alive byte, or three idle stretches overslept";
  EXPECT_LT(*afterOversized, 950ms);
  EXPECT_TRUE(log_.WaitFor("E Data length of 9000 exceed the max capacity of 8192", 1s));

  // A stray byte is an invalid frame: the idle time starts again.
  const auto afterStray = KeepAliveAfter(client, Clock::now(), Hex("00"));
  ASSERT_TRUE(afterStray) << "no keep-alive byte, or three idle stretches overslept";
  EXPECT_GE(*afterStray, 950ms);
  EXPECT_EQ(log_.Count("E Invalid command packet received"), 1u);
}

TEST_F(ServerTest, CloseEndsTheConnectionWithoutAResponseAndServesTheNextClient) {
  StartServer();
  {
    ProxyClient client = Connect();
    client.Send(3);
    EXPECT_TRUE(client.WaitClosed(10000));
  }
  ConnectNextClient(log_, port_, 2);
  const auto lines = log_.Lines();
  const auto at = std::find(lines.begin(), lines.end(), "I Close received. Closing connection");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at - 1), "I Processing command Close");
  EXPECT_EQ(*(at + 1), "I State: WaitingForConnection");
}

TEST_F(ServerTest, NoticesAClientThatVanishes) {
  StartServer();
  {
    ProxyClient client = Connect();
    client.Call(0);
    client.Close();
  }
  ConnectNextClient(log_, port_, 2);
}

TEST_F(ServerTest, ASecondClientWaitsAndIsCutOffWhenTheFirstEnds) {
  StartServer();
  ProxyClient first = Connect();
  first.Call(0);
  ProxyClient second = Connect();
  second.Send(0);
  EXPECT_FALSE(second.Read(300).has_value());
  first.Send(3);
  EXPECT_TRUE(first.WaitClosed(10000));
  EXPECT_TRUE(second.WaitClosed(10000));
  ConnectNextClient(log_, port_, 2);
}

TEST_F(ServerTest, LogsItsStatesOnlyWhenTheyChange) {
  StartServer();
  ProxyClient client = Connect();
  // The 50 ms pauses give the idle loop several turns, none of which may log its state again.
  client.Call(0);
  std::this_thread::sleep_for(50ms);
  client.Call(0);
  const std::vector<std::string> expected = {
      "I State: Starting",          "I State: WaitingForConnection", "I State: AcceptingConnection",
      "I State: Connected",         "I State: WaitingForCommand",    "I State: ProcessingCommand",
      "I Processing command None",  "I State: WaitingForCommand",    "I State: ProcessingCommand",
      "I Processing command None",  "I State: WaitingForCommand",
  };
  // The last line follows the response, at the loop's next turn.
  ASSERT_TRUE(log_.WaitFor("I State: WaitingForCommand", 10s, 3));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(log_.Lines(), expected);
}

TEST_F(ServerTest, ASecondStartIsRefused) {
  StartServer();
  try {
    server_->Start(port_, stop_.get_token());
    FAIL() << "no error";
  } catch (const InvalidOperationException& error) {
    EXPECT_EQ(error.Message(), "Cannot start server because it is already running");
  }
  EXPECT_EQ(log_.Count("E Cannot start server because it is already running"), 1u);
  ProxyClient client = Connect();
  EXPECT_EQ(client.Call(0).Status, 1);
}

// Lets a number of threads go on together once all have arrived. A mutex and a condition
// variable, not std::latch: the Windows toolchain builds C++20 atomic waiting (std::latch,
// std::barrier, the semaphores, std::atomic::wait) on a shared waiter pool that can miss a
// wake-up, and a thread then waits for ever.
class StartingGate {
 public:
  explicit StartingGate(int threads) : waiting_(threads) {}

  void ArriveAndWait() {
    std::unique_lock lock(mutex_);
    if (--waiting_ == 0) {
      open_.notify_all();
      return;
    }
    open_.wait(lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  int waiting_;
};

// Start from two threads at once: exactly one call starts the loop, the other is refused. (Port
// 65536 ends each loop at once.)
TEST(ServerStart, TwoThreadsStartingAtOnceStartOneLoop) {
  for (int round = 0; round < 300; ++round) {
    RecordingLog log;
    std::stop_source stop;
    std::atomic<int> started = 0;
    std::atomic<int> refused = 0;
    {
      PassThruDeviceServer server(log);
      StartingGate together(2);
      const auto start = [&] {
        together.ArriveAndWait();
        try {
          server.Start(65536, stop.get_token()).wait();
          ++started;
        } catch (const InvalidOperationException&) {
          ++refused;
        }
      };
      std::thread first(start);
      std::thread second(start);
      first.join();
      second.join();
    }
    ASSERT_EQ(started, 1) << "round " << round;
    ASSERT_EQ(refused, 1) << "round " << round;
    ASSERT_EQ(log.Count("I State: Starting"), 1u) << "round " << round;
  }
}

TEST_F(ServerTest, AnImpossiblePortEndsTheLoopWithAFatalError) {
  server_.emplace(log_);
  done_ = server_->Start(65536, stop_.get_token());
  ASSERT_EQ(done_.wait_for(10s), std::future_status::ready);
  const auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "I State: Starting");
  EXPECT_EQ(lines[1].rfind("E Fatal error: ArgumentOutOfRangeException: ", 0), 0u) << lines[1];
}

TEST_F(ServerTest, APortInUseEndsTheLoopWithAFatalError) {
  Platform::TcpListener taken = Platform::TcpListener::Listen(0);
  server_.emplace(log_);
  done_ = server_->Start(taken.Port(), stop_.get_token());
  ASSERT_EQ(done_.wait_for(10s), std::future_status::ready);
  const auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "I State: WaitingForConnection");
  EXPECT_EQ(lines[2].rfind("E Fatal error: Exception: ", 0), 0u) << lines[2];
}

// Notes the ports a server asks its listeners for, and opens each on a port of the system's
// choosing instead.
class ListenerRecorder {
 public:
  PassThruDeviceServer::ListenerFactory Factory() {
    return [this](int32_t port) {
      Platform::TcpListener listener = Platform::TcpListener::Listen(0);
      std::lock_guard lock(mutex_);
      asked_.push_back(port);
      bound_ = listener.Port();
      changed_.notify_all();
      return listener;
    };
  }

  // The ports asked for, once count listeners have been opened (or after 10 s); bound is the
  // port of the last one.
  std::vector<int32_t> WaitFor(size_t count, int32_t& bound) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return asked_.size() >= count; });
    bound = bound_;
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int32_t> asked_;
  int32_t bound_ = 0;
};

// The server asks every listener for the default port. The listener itself is opened elsewhere:
// whether 52534 is free on this machine (another proxy may hold it, or another test run) must
// not decide the outcome.
TEST(ServerPorts, PortZeroOrBelowAsksForTheDefaultPort) {
  const int32_t kDefault = PassThruDeviceServer::DefaultTcpPort;
  for (const int32_t port : {0, -1}) {
    SCOPED_TRACE(port);
    RecordingLog log;
    ListenerRecorder listeners;
    std::stop_source stop;
    PassThruDeviceServer server(log, listeners.Factory());
    server.Start(port, stop.get_token());
    EXPECT_EQ(server.Port(), kDefault);
    int32_t bound = 0;
    ASSERT_EQ(listeners.WaitFor(1, bound), std::vector<int32_t>{kDefault});
    {
      ProxyClient client = TestSupport::ConnectWhenListening(bound);
      EXPECT_EQ(client.Call(0).Status, 1);
      client.Send(3);
      EXPECT_TRUE(client.WaitClosed(10000));
    }
    EXPECT_EQ(listeners.WaitFor(2, bound), (std::vector<int32_t>{kDefault, kDefault})) << "the next listener too";
    for (const std::string& line : log.Lines()) EXPECT_NE(line.rfind("E ", 0), 0u) << line;
    stop.request_stop();
  }
}

TEST_F(ServerTest, CancellationEndsAnIdleConnectionAndTheLoop) {
  StartServer();
  ProxyClient client = Connect();
  client.Call(0);
  stop_.request_stop();
  EXPECT_TRUE(client.WaitClosed(10000));
  EXPECT_EQ(done_.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace Velmar::J2534::Proxy::Server
