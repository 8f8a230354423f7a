// Loopback TCP: listener and connections over real sockets, the waiting-bytes and wait-for-input
// queries, the receive of what is waiting, the connected state after the peer has gone, and the errors of the listener.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "HexBytes.h"
#include "SocketTestSupport.h"
#include "j2534/Exception.h"
#include "platform/TcpSocket.h"

namespace Velmar::Platform {
namespace {

using Clock = std::chrono::steady_clock;
using TestSupport::AwaitBytes;
using TestSupport::Hex;
using TestSupport::ToHex;
using TestSupport::WriteUntilFailure;

std::string ErrorMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const J2534::Exception& e) {
    return std::string(e.KindName()) + ": " + e.Message();
  }
  return "(no error)";
}

struct Pair {
  TcpListener listener = TcpListener::Listen(0);
  TcpConnection client = TcpConnection::ConnectLoopback(listener.Port());
  TcpConnection server = listener.Accept();
};

TEST(TcpSocket, BytesTravelBothWays) {
  Pair p;
  EXPECT_GT(p.listener.Port(), 0);
  EXPECT_TRUE(p.server.Connected());
  EXPECT_TRUE(p.client.Connected());
  EXPECT_EQ(p.server.Available(), 0u);

  p.client.Send(Hex("FE 02 00 00 00"));
  ASSERT_TRUE(AwaitBytes(p.server, 5));
  EXPECT_EQ(p.server.Available(), 5u);
  std::vector<uint8_t> buffer(3);
  ASSERT_EQ(p.server.Receive(buffer), 3u);
  EXPECT_EQ(ToHex(buffer), "FE 02 00");
  EXPECT_EQ(p.server.Available(), 2u);
  buffer.assign(16, 0);
  ASSERT_EQ(p.server.Receive(buffer), 2u);
  EXPECT_EQ(buffer[1], 0x00);

  std::vector<uint8_t> big(200000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31);
  std::thread sender([&] { p.server.Send(big); });
  std::vector<uint8_t> received;
  while (received.size() < big.size()) {
    std::vector<uint8_t> chunk(65536);
    const size_t got = p.client.Receive(chunk);
    ASSERT_GT(got, 0u);
    received.insert(received.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  }
  sender.join();
  EXPECT_EQ(received, big);
}

TEST(TcpSocket, WaitForInputReturnsWhenBytesArriveAndElseAfterItsTime) {
  Pair p;
  // Measured around the wait; 5 ms are spared for a system wait that rounds to its own ticks.
  auto start = Clock::now();
  EXPECT_FALSE(p.server.WaitForInput(60));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(55));
  EXPECT_FALSE(p.server.WaitForInput(0));

  // The byte comes about 50 ms after the clock starts; the upper bound catches a wait that
  // takes its whole 5000 ms although a byte arrived.
  start = Clock::now();
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.client.Send(Hex("21"));
  });
  EXPECT_TRUE(p.server.WaitForInput(5000));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
  late.join();
  EXPECT_TRUE(p.server.WaitForInput(0));
}

TEST(TcpSocket, PeerThatClosesEndsTheStreamAndThenWritesFail) {
  Pair p;
  p.client.Send(Hex("01 02"));
  p.client.Close();
  EXPECT_FALSE(p.client.IsOpen());
  EXPECT_FALSE(p.client.Connected());

  ASSERT_TRUE(AwaitBytes(p.server, 2));
  std::vector<uint8_t> buffer(8);
  EXPECT_EQ(p.server.Receive(buffer), 2u);
  EXPECT_EQ(p.server.Receive(buffer), 0u);  // end of the stream
  EXPECT_TRUE(p.server.Connected());        // which is no failure yet

  // Nothing more can come; a polling caller is held for its whole wait instead of spinning
  // (measured around the wait, 5 ms spared for a system wait that rounds to its own ticks).
  const auto start = Clock::now();
  EXPECT_FALSE(p.server.WaitForInput(50));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(45));

  ASSERT_TRUE(WriteUntilFailure([&] { p.server.Send(Hex("00")); }));
  const std::string message = ErrorMessage([&] { p.server.Send(Hex("00")); });
  EXPECT_FALSE(p.server.Connected());
  EXPECT_TRUE(p.server.IsOpen());
  EXPECT_EQ(message.rfind("Exception: Unable to write data to the transport connection: ", 0), 0u) << message;
}

TEST(TcpSocket, ReceiveWaitingTakesWhatIsThereWithoutBlocking) {
  Pair p;
  std::vector<uint8_t> buffer(4);
  // A look takes microseconds: the bound, room for a loaded machine, catches a look that waits
  // for input a while before it answers.
  const auto start = Clock::now();
  EXPECT_EQ(p.server.ReceiveWaiting(buffer), 0u);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));

  p.client.Send(Hex("FE 02 00 00 00 FD"));
  ASSERT_TRUE(AwaitBytes(p.server, 6));
  ASSERT_EQ(p.server.ReceiveWaiting(buffer), 4u);  // no more than the buffer holds
  EXPECT_EQ(ToHex(buffer), "FE 02 00 00");
  EXPECT_EQ(p.server.Available(), 2u);

  p.client.Close();
  ASSERT_TRUE(p.server.WaitReadable(5000));
  ASSERT_EQ(p.server.ReceiveWaiting(buffer), 2u);
  EXPECT_EQ(buffer[1], 0xFD);
  EXPECT_EQ(p.server.ReceiveWaiting(buffer), 0u);  // the end of the stream, which is no failure
  EXPECT_TRUE(p.server.Connected());
}

// The first write error on a connection that the peer has reset (it closed with bytes unread),
// with or without a ReceiveWaiting that met the reset before the write.
std::string FirstWriteErrorAfterReset(bool receiveWaitingFirst) {
  Pair p;
  p.server.Send(Hex("01 02 03"));
  if (!AwaitBytes(p.client, 3)) return "(bytes not received)";
  p.client.Close();
  if (!p.server.WaitReadable(5000)) return "(reset not seen)";
  if (receiveWaitingFirst) {
    std::vector<uint8_t> buffer(8);
    if (p.server.ReceiveWaiting(buffer) != 0) return "(bytes after the reset)";
    if (!p.server.Connected()) return "(ReceiveWaiting raised no error but failed the connection)";
  }
  return ErrorMessage([&] { p.server.Send(Hex("00")); });
}

TEST(TcpSocket, ReceiveWaitingLeavesAFailureToTheNextSend) {
  const std::string plain = FirstWriteErrorAfterReset(false);
  EXPECT_EQ(plain.rfind("Exception: Unable to write data to the transport connection: ", 0), 0u) << plain;
  EXPECT_EQ(FirstWriteErrorAfterReset(true), plain);
}

TEST(TcpSocket, PortRange) {
  const std::string outOfRange =
      "ArgumentOutOfRangeException: Specified argument was out of the range of valid values. (Parameter 'port')";
  EXPECT_EQ(ErrorMessage([] { TcpListener::Listen(65536); }), outOfRange);
  EXPECT_EQ(ErrorMessage([] { TcpListener::Listen(-1); }), outOfRange);
  EXPECT_EQ(ErrorMessage([] { TcpConnection::ConnectLoopback(70000); }), outOfRange);
}

TEST(TcpSocket, PortInUseAndNoListener) {
  TcpListener first = TcpListener::Listen(0);
  const int32_t port = first.Port();
  const std::string inUse = ErrorMessage([&] { TcpListener::Listen(port); });
  EXPECT_EQ(inUse.rfind("Exception: Could not listen on 127.0.0.1:" + std::to_string(port) + ": ", 0), 0u) << inUse;

  first.Close();
  EXPECT_FALSE(first.IsOpen());
  const std::string refused = ErrorMessage([&] { TcpConnection::ConnectLoopback(port); });
  EXPECT_EQ(refused.rfind("Exception: Could not connect to 127.0.0.1:" + std::to_string(port) + ": ", 0), 0u)
      << refused;
}

// The server closes its side first (a Close command) and then reopens its listener on the same
// port for the next client, while the closed connection still holds the port.
TEST(TcpSocket, ListenerReopensOnThePortOfAConnectionItClosed) {
  int32_t port = 0;
  {
    Pair p;
    port = p.listener.Port();
    p.server.Close();
    std::vector<uint8_t> buffer(4);
    EXPECT_EQ(p.client.Receive(buffer), 0u);
    p.client.Close();
  }
  TcpListener again = TcpListener::Listen(port);
  TcpConnection client = TcpConnection::ConnectLoopback(port);
  TcpConnection server = again.Accept();
  client.Send(Hex("FE"));
  EXPECT_TRUE(AwaitBytes(server, 1));
}

TEST(TcpSocket, ClosingTheListenerDropsConnectionsWaitingInItsQueue) {
  TcpListener listener = TcpListener::Listen(0);
  TcpConnection waiting = TcpConnection::ConnectLoopback(listener.Port());
  listener.Close();
  EXPECT_TRUE(WriteUntilFailure([&] { waiting.Send(Hex("00")); }));
  EXPECT_FALSE(waiting.Connected());
}

TEST(TcpSocket, MovedFromAndClosedSockets) {
  Pair p;
  TcpConnection moved = std::move(p.server);
  EXPECT_FALSE(p.server.IsOpen());
  EXPECT_TRUE(moved.Connected());
  p.client.Send(Hex("42"));
  EXPECT_TRUE(AwaitBytes(moved, 1));

  moved.Close();
  moved.Close();
  const std::string closed = "InvalidOperationException: The socket is closed.";
  EXPECT_EQ(ErrorMessage([&] { moved.Send(Hex("00")); }), closed);
  std::vector<uint8_t> buffer(1);
  EXPECT_EQ(ErrorMessage([&] { moved.Receive(buffer); }), closed);
  EXPECT_EQ(ErrorMessage([&] { p.listener.Close(), p.listener.Accept(); }), closed);
}

}  // namespace
}  // namespace Velmar::Platform
