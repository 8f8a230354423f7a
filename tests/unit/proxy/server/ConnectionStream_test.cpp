// The buffered connection stream over a real loopback connection: a response leaves in one piece
// at Flush, frames split across TCP segments read whole, the bytes-waiting count covers what is
// buffered, and a vanished peer leaves the stream not connected.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HexBytes.h"
#include "SocketTestSupport.h"
#include "j2534/Exception.h"
#include "j2534/StreamEncoding.h"
#include "platform/TcpSocket.h"
#include "proxy/CommandPacket.h"
#include "proxy/ResponsePacket.h"
#include "proxy/server/ConnectionStream.h"

namespace Velmar::J2534::Proxy::Server {
namespace {

using Platform::TcpConnection;
using Platform::TcpListener;
using TestSupport::AwaitBytes;
using TestSupport::Concat;
using TestSupport::Hex;
using TestSupport::ToHex;
using TestSupport::WriteUntilFailure;

// A connected pair: the proxy's side wrapped in the stream, and a raw client.
struct Connection {
  explicit Connection(size_t receiveBufferSize = ConnectionStream::DefaultReceiveBufferSize)
      : listener(TcpListener::Listen(0)),
        client(TcpConnection::ConnectLoopback(listener.Port())),
        stream(listener.Accept(), receiveBufferSize) {}

  TcpListener listener;
  TcpConnection client;
  ConnectionStream stream;
};

const std::vector<uint8_t> kOpenCommand = Hex("FE 02 00 00 00 FD FF FF FF 00 00 00 00 21");
const std::string kConnectResponse = "FE 04 00 00 00 FB FF FF FF 01 00 00 00 04 00 00 00 07 00 00 00 21";

TEST(ConnectionStream, NothingLeavesBeforeFlushAndEverythingInOnePieceAtIt) {
  Connection c;
  // The fields of a response, written one by one as a packet writes them.
  const uint8_t start = 0xFE, end = 0x21;
  c.stream.Write(std::span<const uint8_t>(&start, 1));
  StreamEncoding::WriteInt32(c.stream, 4);
  StreamEncoding::WriteInt32(c.stream, ~4);
  StreamEncoding::WriteInt32(c.stream, 1);
  StreamEncoding::WriteInt32(c.stream, 4);
  c.stream.Write(Hex("07 00 00 00"));
  c.stream.Write(std::span<const uint8_t>(&end, 1));
  // A byte sent would arrive on the loopback within microseconds; 100 ms give it every chance.
  EXPECT_FALSE(c.client.WaitForInput(100));
  EXPECT_EQ(c.client.Available(), 0u);

  c.stream.Flush();
  ASSERT_TRUE(AwaitBytes([&] { return c.client.Available(); }, 22));
  std::vector<uint8_t> buffer(64);
  const size_t got = c.client.Receive(buffer);
  buffer.resize(got);
  EXPECT_EQ(ToHex(buffer), kConnectResponse);
}

TEST(ConnectionStream, PacketWriteToSendsTheWholeResponse) {
  Connection c;
  ResponsePacket response(PassThruDeviceOpCode::Connect, ResponseStatus::Success, 4);
  StreamEncoding::WriteInt32(response.OutputPayload(), 7);
  response.WriteTo(c.stream);
  ResponsePacket open(PassThruDeviceOpCode::Open, ResponseStatus::Success);
  open.WriteTo(c.stream);

  ASSERT_TRUE(AwaitBytes([&] { return c.client.Available(); }, 22 + 18));
  std::vector<uint8_t> buffer(64);
  buffer.resize(c.client.Receive(buffer));
  EXPECT_EQ(ToHex(buffer), kConnectResponse + " FE 02 00 00 00 FD FF FF FF 01 00 00 00 00 00 00 00 21");
}

TEST(ConnectionStream, FrameSplitAcrossSegmentsIsReadWhole) {
  Connection c;
  std::vector<uint8_t> frame = Hex("FE 04 00 00 00 FB FF FF FF 0C 00 00 00 06 00 00 00 00 00 00 00 20 A1 07 00 21");
  frame = Concat(frame, kOpenCommand);
  std::thread sender([&] {
    // Cuts inside the opcode, the check word, the length and the payload.
    size_t at = 0;
    for (size_t cut : {1u, 3u, 7u, 11u, 17u, 26u, 30u, static_cast<unsigned>(frame.size())}) {
      c.client.Send(std::span<const uint8_t>(frame).subspan(at, cut - at));
      at = cut;
      // Mostly the reader waits between the pieces; how often does not matter to the result.
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  });
  auto connect = CommandPacket::Read(c.stream);
  auto open = CommandPacket::Read(c.stream);
  sender.join();
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->OpCode(), PassThruDeviceOpCode::Connect);
  EXPECT_EQ(ToHex(connect->Payload().Bytes()), "06 00 00 00 00 00 00 00 20 A1 07 00");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->OpCode(), PassThruDeviceOpCode::Open);
}

TEST(ConnectionStream, AvailableCountsBufferedAndWaitingBytes) {
  Connection c;
  EXPECT_EQ(c.stream.Available(), 0u);
  EXPECT_FALSE(c.stream.WaitForInput(0));
  c.client.Send(Concat(kOpenCommand, kOpenCommand));
  ASSERT_TRUE(AwaitBytes([&] { return c.stream.Available(); }, 28));

  ASSERT_TRUE(CommandPacket::Read(c.stream));
  // The first read took everything into the buffer; the second packet is still counted.
  EXPECT_EQ(c.stream.Available(), 14u);
  EXPECT_TRUE(c.stream.WaitForInput(0));

  c.client.Send(Hex("00"));
  ASSERT_TRUE(AwaitBytes([&] { return c.stream.Available(); }, 15));
  ASSERT_TRUE(CommandPacket::Read(c.stream));
  EXPECT_FALSE(CommandPacket::Read(c.stream));  // the stray byte alone
  EXPECT_EQ(c.stream.Available(), 0u);
}

TEST(ConnectionStream, AvailableCountsBytesBeyondAFullBuffer) {
  Connection c(64);
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  c.client.Send(bytes);
  ASSERT_TRUE(AwaitBytes([&] { return c.stream.Available(); }, 100));
  EXPECT_EQ(c.stream.Available(), 100u);
  std::vector<uint8_t> first(10);
  ASSERT_EQ(c.stream.Read(first), 10u);
  EXPECT_EQ(c.stream.Available(), 90u);
  std::vector<uint8_t> rest(90);
  StreamEncoding::ReadExactly(c.stream, rest);
  EXPECT_EQ(Concat(first, rest), bytes);
  EXPECT_EQ(c.stream.Available(), 0u);
}

TEST(ConnectionStream, LargestPayloadThroughASmallBuffer) {
  // A 64-byte buffer makes the payload read go around it and the framing fields through it.
  Connection c(64);
  std::vector<uint8_t> payload(8192);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 13 + 1);
  MemoryStream frame(Hex("FE 09 00 00 00 F6 FF FF FF"));
  StreamEncoding::WriteBytes(frame, payload);
  frame.Write(Hex("21"));
  std::thread sender([&] {
    c.client.Send(frame.Bytes());
    c.client.Send(kOpenCommand);
  });
  auto write = CommandPacket::Read(c.stream);
  auto open = CommandPacket::Read(c.stream);
  sender.join();
  ASSERT_TRUE(write);
  EXPECT_EQ(write->Payload().Bytes(), payload);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->OpCode(), PassThruDeviceOpCode::Open);
}

TEST(ConnectionStream, VanishedPeerEndsTheStreamAndFailsTheWrites) {
  Connection c;
  c.client.Send(Hex("FE 02 00"));
  c.client.Close();
  // The stream ends inside a frame: the stream encoding's end-of-stream error.
  EXPECT_THROW(CommandPacket::Read(c.stream), EndOfStreamException);
  EXPECT_FALSE(CommandPacket::Read(c.stream));
  EXPECT_TRUE(c.stream.Connected());

  // The zero bytes of an idle connection: one of them fails, and from then on the stream reports
  // itself as not connected.
  const std::optional<std::string> message = WriteUntilFailure([&] {
    c.stream.Write(Hex("00"));
    c.stream.Flush();
  });
  ASSERT_TRUE(message);
  EXPECT_EQ(message->rfind("Unable to write data to the transport connection: ", 0), 0u) << *message;
  EXPECT_FALSE(c.stream.Connected());
  EXPECT_TRUE(c.stream.IsOpen());
}

TEST(ConnectionStream, CloseDropsUnsentBytes) {
  Connection c;
  c.stream.Write(Hex("FE 02"));
  c.stream.Close();
  c.stream.Close();
  EXPECT_FALSE(c.stream.IsOpen());
  EXPECT_FALSE(c.stream.Connected());
  std::vector<uint8_t> buffer(8);
  EXPECT_EQ(c.client.Receive(buffer), 0u);  // the end of the stream, with no byte before it

  c.stream.Write(Hex("21"));
  EXPECT_THROW(c.stream.Flush(), InvalidOperationException);
  EXPECT_THROW(c.stream.Read(buffer), InvalidOperationException);
}

}  // namespace
}  // namespace Velmar::J2534::Proxy::Server
