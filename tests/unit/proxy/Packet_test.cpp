// Packet framing: the bytes on the wire in both directions, how much of the stream each kind of
// bad frame consumes, and how a response is handed to the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "j2534/Exception.h"
#include "j2534/MemoryStream.h"
#include "j2534/StreamEncoding.h"
#include "proxy/CommandPacket.h"
#include "proxy/J2534ProxyException.h"
#include "proxy/PassThruDeviceOpCode.h"
#include "proxy/ResponsePacket.h"

namespace Velmar::J2534::Proxy {
namespace {

using TestSupport::Concat;
using TestSupport::Hex;
using TestSupport::ToHex;

// Records how a packet is handed over: every Write call, and the number of Write calls made
// before each Flush.
class RecordingStream final : public ByteStream {
 public:
  // Keeps each call's bytes as a separate entry in writes and also appends them to all, so a test
  // can check both the total bytes and how they were split into calls.
  void Write(std::span<const uint8_t> bytes) override {
    writes.emplace_back(bytes.begin(), bytes.end());
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  // Never yields input; the stream serves only as a write target.
  size_t Read(std::span<uint8_t>) override { return 0; }
  // Records how many Write calls came before this Flush; one flush after the last write shows as a
  // single entry equal to writes.size().
  void Flush() override { flushedAfter.push_back(writes.size()); }

  std::vector<std::vector<uint8_t>> writes;
  std::vector<uint8_t> all;
  std::vector<size_t> flushedAfter;
};

// Serializes the packet into a fresh MemoryStream and returns every byte WriteTo put there.
std::vector<uint8_t> Written(Packet& packet) {
  MemoryStream out;
  packet.WriteTo(out);
  return out.TakeBytes();
}

// The frame is start byte FE, opcode 2 as a little-endian int32, check word FD FF FF FF (the
// complement of 2), length 0 and end byte 21. That is 14 bytes, all of them read. A zero length
// gives no input payload, and the command writes back byte for byte.
TEST(CommandPacket, ReadsTheOpenCommandAndWritesItBack) {
  MemoryStream in(Hex("FE 02 00 00 00 FD FF FF FF 00 00 00 00 21"));
  auto command = CommandPacket::Read(in);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->OpCode(), PassThruDeviceOpCode::Open);
  EXPECT_EQ(command->InputPayload(), nullptr);
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_EQ(ToHex(Written(*command)), "FE 02 00 00 00 FD FF FF FF 00 00 00 00 21");
}

// Connect frame: opcode 4, check word FB FF FF FF, length 0C (12), twelve payload bytes beginning
// with the int32 6, then end byte 21. The trailing FE belongs to a following frame.
TEST(CommandPacket, PayloadIsPositionedAtItsStart) {
  MemoryStream in(Hex("FE 04 00 00 00 FB FF FF FF 0C 00 00 00 06 00 00 00 00 00 00 00 20 A1 07 00 21 FE"));
  auto command = CommandPacket::Read(in);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->OpCode(), PassThruDeviceOpCode::Connect);
  MemoryStream& payload = command->Payload();
  EXPECT_EQ(payload.Remaining(), 12u);
  EXPECT_EQ(StreamEncoding::ReadInt32(payload), 6);
  EXPECT_EQ(in.Remaining(), 1u);  // the next frame's start byte is left alone
}

TEST(CommandPacket, PayloadOfACommandWithoutOneIsAGeneralError) {
  // A zero length and a negative length (-1) both leave the command without a payload, so
  // Payload() throws the base Exception kind rather than returning an empty stream.
  for (const char* length : {"00 00 00 00", "FF FF FF FF"}) {
    MemoryStream in(Concat(Hex("FE 04 00 00 00 FB FF FF FF"), Concat(Hex(length), Hex("21"))));
    auto command = CommandPacket::Read(in);
    ASSERT_TRUE(command) << length;
    try {
      command->Payload();
      FAIL() << length;
    } catch (const Exception& e) {
      EXPECT_EQ(e.KindName(), "Exception");
      EXPECT_EQ(e.Message(), "Command payload was expected but not available");
    }
  }
}

TEST(CommandPacket, OpcodesWithoutAMemberPass) {
  // 99 and 25 lie past the last named opcode (24), -1 is negative and 0 is None. Each is framed
  // with its complement as check word, and Read keeps the raw value instead of rejecting it.
  for (int32_t opCode : {99, -1, 25, 0}) {
    MemoryStream in(Hex("FE"));
    StreamEncoding::WriteInt32(in, opCode);
    StreamEncoding::WriteInt32(in, ~opCode);
    in.Write(Hex("00 00 00 00 21"));
    auto command = CommandPacket::Read(in);
    ASSERT_TRUE(command) << opCode;
    EXPECT_EQ(static_cast<int32_t>(command->OpCode()), opCode);
  }
}

// What one call of CommandPacket::Read does with a given stream.
struct FrameCase {
  // Label shown by SCOPED_TRACE when a case fails.
  const char* name;
  std::vector<uint8_t> bytes;
  // Packet means Read returns a command and None means Read returns nothing. EndOfStream and
  // TooLong mean Read throws EndOfStreamException or J2534ProxyException.
  enum { Packet, None, EndOfStream, TooLong } outcome;
  // Stream position after the call, checked for every outcome including the throwing ones.
  size_t consumed;
};

// Builds head, an int32 length, present bytes of A5 and tail. Because present may differ from
// length, a frame can announce more payload than it carries. Example: Frame(open, 3, 3, "22 FE")
// is 9 + 4 + 3 + 2 = 18 bytes.
std::vector<uint8_t> Frame(const char* head, int32_t length, size_t present, const char* tail) {
  MemoryStream s(Hex(head));
  StreamEncoding::WriteInt32(s, length);
  s.Write(std::vector<uint8_t>(present, 0xA5));
  s.Write(Hex(tail));
  return s.TakeBytes();
}

TEST(CommandPacket, ConsumptionOfEveryKindOfFrame) {
  const char* open = "FE 02 00 00 00 FD FF FF FF";
  // Positions follow the layout: 9 bytes of start, opcode and check word, then 4 of length, the
  // payload and 1 end byte, so an empty frame takes 14. A bad check word stops after 9, and a
  // length over 8192 throws after 13, before any payload. A wrong end byte stops at 13 + 3 + 1 =
  // 17, leaving the FE after it, and a stray byte before FE costs exactly 1.
  const std::vector<FrameCase> cases = {
      {"empty stream", {}, FrameCase::None, 0},
      {"stray zero byte", Hex("00 FE 02 00 00 00"), FrameCase::None, 1},
      {"stray end byte", Hex("21 FE"), FrameCase::None, 1},
      {"wrong check word", Hex("FE 02 00 00 00 FD FF FF 7F 00 00 00 00 21"), FrameCase::None, 9},
      {"check word equal to the opcode", Hex("FE 02 00 00 00 02 00 00 00 00 00 00 00 21"), FrameCase::None, 9},
      {"wrong end byte", Frame(open, 3, 3, "22 FE"), FrameCase::None, 17},
      {"stream ends at the end byte", Frame(open, 3, 3, ""), FrameCase::None, 16},
      {"stream ends inside the opcode", Hex("FE 02 00"), FrameCase::EndOfStream, 3},
      {"stream ends inside the check word", Hex("FE 02 00 00 00 FD FF"), FrameCase::EndOfStream, 7},
      {"stream ends inside the length", Hex("FE 02 00 00 00 FD FF FF FF 00 00"), FrameCase::EndOfStream, 11},
      {"stream ends inside the payload", Frame(open, 10, 6, ""), FrameCase::EndOfStream, 19},
      {"negative length means no payload", Frame(open, -1, 0, "21 00"), FrameCase::Packet, 14},
      {"largest payload", Frame(open, 8192, 8192, "21"), FrameCase::Packet, 14 + 8192},
      {"payload one byte too long", Frame(open, 8193, 8193, "21"), FrameCase::TooLong, 13},
      {"largest negative length", Frame(open, INT32_MIN, 0, "21"), FrameCase::Packet, 14},
      {"largest positive length", Frame(open, INT32_MAX, 0, "21"), FrameCase::TooLong, 13},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream in(c.bytes);
    switch (c.outcome) {
      // Every frame carries 14 framing bytes around its payload, so the payload left to read is
      // consumed - 14, for example 8192 in the largest case.
      case FrameCase::Packet: {
        auto command = CommandPacket::Read(in);
        ASSERT_TRUE(command);
        if (MemoryStream* payload = command->InputPayload()) {
          EXPECT_EQ(payload->Remaining(), c.consumed - 14);
        } else {
          EXPECT_EQ(c.consumed, 14u);
        }
        break;
      }
      case FrameCase::None:
        EXPECT_FALSE(CommandPacket::Read(in));
        break;
      case FrameCase::EndOfStream:
        EXPECT_THROW(CommandPacket::Read(in), EndOfStreamException);
        break;
      case FrameCase::TooLong:
        EXPECT_THROW(CommandPacket::Read(in), J2534ProxyException);
        break;
    }
    EXPECT_EQ(in.Position(), c.consumed);
  }
}

// The announced 8193 exceeds the 8192 maximum by one. No payload bytes follow it here, so what
// comes next is a complete Open frame.
TEST(CommandPacket, OversizedPayloadMessageAndWhatFollows) {
  MemoryStream in(Frame("FE 04 00 00 00 FB FF FF FF", 8193, 0, "FE 02 00 00 00 FD FF FF FF 00 00 00 00 21"));
  try {
    CommandPacket::Read(in);
    FAIL();
  } catch (const J2534ProxyException& e) {
    EXPECT_EQ(e.Message(), "Data length of 8193 exceed the max capacity of 8192");
    EXPECT_FALSE(e.DeviceUnavailable());
    EXPECT_EQ(e.FullDescription(), "J2534ProxyException: Data length of 8193 exceed the max capacity of 8192");
    // Checked again through a base class reference, so the answer does not depend on which type
    // the caller holds.
    const J2534Exception& base = e;
    EXPECT_FALSE(base.DeviceUnavailable());
  }
  // The next read begins right after the announced length: here a valid frame.
  auto next = CommandPacket::Read(in);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->OpCode(), PassThruDeviceOpCode::Open);
}

TEST(CommandPacket, StrayBytesThenAPacket) {
  // 00 and 21 are each discarded by their own Read call, which returns nothing; only the third
  // call reaches the FE.
  MemoryStream in(Hex("00 21 FE 02 00 00 00 FD FF FF FF 00 00 00 00 21"));
  EXPECT_FALSE(CommandPacket::Read(in));
  EXPECT_FALSE(CommandPacket::Read(in));
  auto command = CommandPacket::Read(in);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->OpCode(), PassThruDeviceOpCode::Open);
}

TEST(Packet, ReadPayloadHonoursTheGivenMaximum) {
  // Length 5 with a maximum of 5 reads exactly five bytes and leaves the sixth (06) unread.
  MemoryStream in(Hex("05 00 00 00 01 02 03 04 05 06"));
  auto payload = Packet::ReadPayload(in, 5);
  ASSERT_TRUE(payload);
  EXPECT_EQ(ToHex(payload->Bytes()), "01 02 03 04 05");
  EXPECT_EQ(in.Remaining(), 1u);

  MemoryStream over(Hex("05 00 00 00 01 02 03 04 05"));
  try {
    // Length 5 over a maximum of 4 throws after taking the 4-byte length, so all five data bytes
    // remain.
    Packet::ReadPayload(over, 4);
    FAIL();
  } catch (const J2534ProxyException& e) {
    EXPECT_EQ(e.Message(), "Data length of 5 exceed the max capacity of 4");
  }
  EXPECT_EQ(over.Remaining(), 5u);

  // A zero length yields no payload and consumes only the length field, leaving the 21 after it.
  MemoryStream zero(Hex("00 00 00 00 21"));
  EXPECT_FALSE(Packet::ReadPayload(zero, 8192));
  EXPECT_EQ(zero.Remaining(), 1u);
}

TEST(ResponsePacket, ByteExactFrames) {
  // A response frame is FE, then opcode, its complement, status and payload length as int32
  // fields, then the payload and 21. Success is 01, so Open without a payload gives 18 bytes.
  ResponsePacket open(PassThruDeviceOpCode::Open, ResponseStatus::Success);
  EXPECT_EQ(ToHex(Written(open)), "FE 02 00 00 00 FD FF FF FF 01 00 00 00 00 00 00 00 21");

  ResponsePacket connect(PassThruDeviceOpCode::Connect, ResponseStatus::Success, 4);
  StreamEncoding::WriteInt32(connect.OutputPayload(), 7);
  EXPECT_EQ(ToHex(Written(connect)), "FE 04 00 00 00 FB FF FF FF 01 00 00 00 04 00 00 00 07 00 00 00 21");

  // Opcode -1 has complement 0, hence check word 00 00 00 00; GeneralError is status 04.
  ResponsePacket unknown(static_cast<PassThruDeviceOpCode>(-1), ResponseStatus::GeneralError);
  EXPECT_EQ(ToHex(Written(unknown)), "FE FF FF FF FF 00 00 00 00 04 00 00 00 00 00 00 00 21");
}

TEST(ResponsePacket, PayloadBufferIsSentOnceAndAnUnusedOneAsLengthZero) {
  // Asking for the payload buffer and writing nothing still sends an explicit length of zero;
  // status Failed is 02.
  ResponsePacket requested(PassThruDeviceOpCode::Close, ResponseStatus::Failed);
  requested.OutputPayload();
  EXPECT_EQ(ToHex(Written(requested)), "FE 03 00 00 00 FC FF FF FF 02 00 00 00 00 00 00 00 21");

  ResponsePacket twice(PassThruDeviceOpCode::Connect, ResponseStatus::Success, 4);
  StreamEncoding::WriteInt32(twice.OutputPayload(), 7);
  // The first WriteTo sends the 4-byte payload. The second sends the same header with length 0, so
  // the payload goes out only once.
  Written(twice);
  EXPECT_EQ(ToHex(Written(twice)), "FE 04 00 00 00 FB FF FF FF 01 00 00 00 00 00 00 00 21");
}

// However small or defaulted the initial capacity, a payload written beyond it goes out whole.
TEST(ResponsePacket, PayloadGrowsBeyondTheInitialCapacity) {
  std::vector<uint8_t> big(1000);
  // i * 7 truncated to a byte gives a repeating pattern in which a shifted or dropped byte shows.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  // Capacity 4 is outgrown by the first int32 plus 1000 bytes; 0 and -3 are degenerate initial
  // sizes.
  for (int32_t capacity : {4, 0, -3}) {
    ResponsePacket response(PassThruDeviceOpCode::ReadVersion, ResponseStatus::Success, capacity);
    StreamEncoding::WriteInt32(response.OutputPayload(), 0x0A0B0C0D);
    response.OutputPayload().Write(big);
    const auto bytes = Written(response);
    // 18 framing bytes plus a payload of 4 + 1000 bytes.
    ASSERT_EQ(bytes.size(), 18u + 4u + big.size()) << capacity;
    // Offset 13 skips FE, opcode, check word and status (1 + 4 + 4 + 4). The length 1004 is 0x3EC,
    // written EC 03 00 00, followed by 0x0A0B0C0D in little-endian order.
    EXPECT_EQ(ToHex(std::span<const uint8_t>(bytes).subspan(13, 8)), "EC 03 00 00 0D 0C 0B 0A") << capacity;
    // The int32 takes payload offsets 17 to 20, so the 1000 bytes start at 21.
    EXPECT_TRUE(std::equal(big.begin(), big.end(), bytes.begin() + 21)) << capacity;
    EXPECT_EQ(bytes.back(), 0x21) << capacity;
  }
}

TEST(ResponsePacket, PayloadGoesInOneWriteAndTheStreamIsFlushedOnceAtTheEnd) {
  ResponsePacket response(PassThruDeviceOpCode::ReadVersion, ResponseStatus::Success);
  // Two writes to the buffer accumulate into a 5-byte payload; ReadVersion is opcode 8.
  response.OutputPayload().Write(Hex("01 02 03"));
  response.OutputPayload().Write(Hex("04 05"));
  RecordingStream out;
  response.WriteTo(out);
  EXPECT_EQ(ToHex(out.all), "FE 08 00 00 00 F7 FF FF FF 01 00 00 00 05 00 00 00 01 02 03 04 05 21");
  // The payload appears as one Write call of exactly its five bytes, not split the way the two
  // writes that built it were.
  EXPECT_NE(std::find(out.writes.begin(), out.writes.end(), Hex("01 02 03 04 05")), out.writes.end());
  ASSERT_EQ(out.flushedAfter.size(), 1u);
  // The only flush follows the last write, so no written byte is left waiting after it.
  EXPECT_EQ(out.flushedAfter[0], out.writes.size());
}

TEST(PassThruDeviceOpCode, TextForm) {
  // Index equals the enum value, from None at 0 to StopPeriodicMessage at 24.
  const std::vector<std::string> names = {
      "None", "LoadFromXml", "Open", "Close", "Connect", "Disconnect", "LogicalConnect", "LogicalDisconnect",
      "ReadVersion", "WriteMessage", "ReadMessages", "StartMessageFilter", "StopMessageFilter",
      "ClearMessageFilters", "ClearTxBuffer", "ClearRxBuffer", "ReadConfiguration", "SetConfiguration",
      "ReadBatteryVoltage", "FiveBaudInit", "FastInit", "AddToFunctionalMessageLookupTable",
      "RemoveFromFunctionalMessageLookupTable", "StartPeriodicMessage", "StopPeriodicMessage"};
  for (int32_t value = 0; value < static_cast<int32_t>(names.size()); ++value) {
    EXPECT_EQ(ToString(static_cast<PassThruDeviceOpCode>(value)), names[static_cast<size_t>(value)]);
  }
  // Values without a name print as their decimal number, including negatives.
  EXPECT_EQ(ToString(static_cast<PassThruDeviceOpCode>(25)), "25");
  EXPECT_EQ(ToString(static_cast<PassThruDeviceOpCode>(99)), "99");
  EXPECT_EQ(ToString(static_cast<PassThruDeviceOpCode>(-1)), "-1");
}

}  // namespace
}  // namespace Velmar::J2534::Proxy
