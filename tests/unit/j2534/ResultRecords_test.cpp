// Received messages, read results, versions and configuration pairs: message tests, text forms,
// stream forms and the native SCONFIG.
#include <gtest/gtest.h>

#include <array>

#include "HexBytes.h"
#include "j2534/Exception.h"
#include "j2534/HexFormat.h"
#include "j2534/MemoryStream.h"
#include "j2534/PassThruConfig.h"
#include "j2534/PassThruRxMessages.h"
#include "j2534/PassThruVersion.h"

namespace Velmar::J2534 {
namespace {

using TestSupport::Ascii;
using TestSupport::Hex;

PassThruRxMessage Message(ProtocolID protocol, std::vector<uint8_t> data, int32_t rxStatus = 0,
                          std::optional<int32_t> extraDataIndex = std::nullopt) {
  // By default the extra data index equals the data length, so the whole data counts as payload.
  const int32_t index = extraDataIndex.value_or(static_cast<int32_t>(data.size()));
  return PassThruRxMessage(std::move(data), protocol, static_cast<RxStatus>(rxStatus), TxFlags::NONE, 0, index);
}

TEST(PassThruRxMessage, PayloadEndsAtExtraDataIndex) {
  const auto all = Message(ProtocolID::ISO9141, Hex("01 02 03"));
  EXPECT_EQ(all.Payload().size(), 3u);
  const auto part = Message(ProtocolID::ISO9141, Hex("01 02 03"), 0, 2);
  EXPECT_EQ(std::vector<uint8_t>(part.Payload().begin(), part.Payload().end()), Hex("01 02"));
  // The payload is a view into Data, starting at the same address.
  EXPECT_EQ(part.Payload().data(), part.Data.data());  // a view, not a copy
  const auto none = Message(ProtocolID::ISO14230, Hex("81 10 F1 7F 22 78"), 0, 0);
  EXPECT_TRUE(none.Payload().empty());
  // With an empty payload, the ISO14230 offset is still 3, so it comes from the header byte 81 in
  // Data. Pending is false because nothing lies at offset 3 of the payload.
  EXPECT_EQ(none.GetServiceIdOffset(), 3);
  EXPECT_FALSE(none.IsResponsePending(3));

  // Index 4 is one past the 3 data bytes. Indices outside 0 to the data length throw from the
  // payload view and from every ISO14230 check. CAN returns 5 without touching the index.
  for (int32_t bad : {-1, 4, INT32_MAX, INT32_MIN}) {
    const auto broken = Message(ProtocolID::ISO14230, Hex("01 02 03"), 0, bad);
    EXPECT_THROW(broken.Payload(), ArgumentOutOfRangeException) << bad;
    EXPECT_THROW(broken.GetServiceIdOffset(), ArgumentOutOfRangeException) << bad;
    EXPECT_THROW(broken.IsResponsePending(1), ArgumentOutOfRangeException) << bad;
    EXPECT_EQ(Message(ProtocolID::CAN, Hex("01 02 03"), 0, bad).GetServiceIdOffset(), 5);
  }
}

TEST(PassThruRxMessage, ServiceIdOffsetByProtocol) {
  struct Case {
    int32_t protocol;
    const char* data;
    int32_t rxStatus;
    int32_t offset;
  };
  // For ISO14230 (4), a first byte whose low six bits are zero gives 4. Otherwise the offset is 3
  // when either top bit is set and 1 when neither is: 81 gives 3 and 3F gives 1. Empty data gives
  // 3. CAN and 261 give 5. ISO15765 and 262 give 4, or 5 with RX status 0x80. All others give 3,
  // including 99 and -1.
  const Case cases[] = {
      {4, "00 10 F1 3E", 0, 4},  {4, "80 10 F1 3E", 0, 4}, {4, "81 10 F1 3E", 0, 3},
      {4, "C2 10 F1 3E", 0, 3},  {4, "01 3E", 0, 1},       {4, "3F 3E", 0, 1},
      {4, "", 0, 3},             {5, "00 00 07 E8 02", 0, 5}, {261, "00", 0, 5},
      {6, "00 00 07 E8 7E", 0, 4}, {6, "00 00 07 E8 00 7E", 0x80, 5}, {262, "00", 0x80, 5},
      {262, "00", 0, 4},         {7, "00", 0, 3},         {1, "00", 0, 3},
      {3, "00", 0x80, 3},        {99, "00", 0, 3},        {-1, "00", 0, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Message(static_cast<ProtocolID>(c.protocol), Hex(c.data), c.rxStatus).GetServiceIdOffset(), c.offset)
        << c.protocol << " " << c.data;
  }
}

TEST(PassThruRxMessage, ResponsePending) {
  struct Case {
    const char* data;
    int32_t offset;
    bool pending;
  };
  // Pending needs 7F at the offset and 78 two bytes further on. At offset 1, "00 7F 00 78"
  // matches. Offsets 0 and -3 give false even over matching bytes. An offset whose bytes do not
  // fit, or INT32_MAX, gives false without overflowing.
  const Case cases[] = {
      {"00 00 07 E8 7F 22 78", 4, true},  {"00 00 07 E8 7F 22", 4, false},
      {"00 00 07 E8 7F 22 31", 4, false}, {"7F 22 78 7F 22 78", 0, false},
      {"7F 22 78 7F 22 78", -3, false},   {"00 7F 00 78", 1, true},
      {"00 7E 22 78", 1, false},          {"00 00 07 E8 7F 22 78", 5, false},
      {"00 00 07 E8 7F 22 78", INT32_MAX, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Message(ProtocolID::ISO15765, Hex(c.data)).IsResponsePending(c.offset), c.pending)
        << c.data << " @" << c.offset;
  }
}

TEST(PassThruRxMessage, IndicationAndExtendedAddressing) {
  // Status bits 0x01, 0x02 and 0x08 mark an indication, alone or combined, as in 0x0B and 0x82.
  // Bits 0x04, 0x80 and 0x100 on their own do not.
  const std::pair<int32_t, bool> indications[] = {
      {0x00, false}, {0x01, true}, {0x02, true}, {0x08, true}, {0x0B, true},
      {0x80, false}, {0x04, false}, {0x100, false}, {0x82, true},
  };
  for (const auto& [status, expected] : indications) {
    EXPECT_EQ(Message(ProtocolID::ISO15765, {}, status).IsIndication(), expected) << status;
  }
  // Extended addressing is bit 0x80: 0x7F, which has every lower bit set, is not extended.
  EXPECT_TRUE(Message(ProtocolID::ISO15765, {}, 0x80).IsExtendedAddressing());
  EXPECT_FALSE(Message(ProtocolID::ISO15765, {}, 0x7F).IsExtendedAddressing());
}

TEST(PassThruRxMessage, TextAndStreamForms) {
  const auto plain = PassThruRxMessage(Hex("7E 00"), ProtocolID::ISO15765, RxStatus::NONE, TxFlags::NONE, 0, 2);
  EXPECT_EQ(plain.ToString(), "(NONE|NONE|7E00)");
  // The text form is RX status, TX flags and data joined by "|" inside parentheses. Several status
  // bits are listed in bit order and joined by ", ". Data prints as upper-case hex and covers the
  // whole data: "0a" shows as 0A even with extra data index 0.
  const auto flagged = PassThruRxMessage(Hex("0a"), ProtocolID::CAN, static_cast<RxStatus>(0x0B),
                                         TxFlags::ISO15765_FRAME_PAD, 0, 0);
  EXPECT_EQ(flagged.ToString(), "(TX_MSG_TYPE, START_OF_MESSAGE, TX_INDICATION_SUCCESS|ISO15765_FRAME_PAD|0A)");

  const auto empty = PassThruRxMessage({}, ProtocolID::CAN, RxStatus::NONE, TxFlags::NONE, 0, 0);
  EXPECT_EQ(empty.ToString(), "(NONE|NONE|)");

  MemoryStream out;
  PassThruRxMessage(Hex("01 02 03"), ProtocolID::ISO15765, static_cast<RxStatus>(0x80),
                    static_cast<TxFlags>(0x40), 0xFFFFFFFEu, 2)
      .WriteToStream(out);
  // Each field is 4 little-endian bytes in this order: protocol 6, TX flags 0x40, RX status 0x80,
  // timestamp 0xFFFFFFFE, extra data index 2, and data length 3. All three data bytes follow, not
  // just the two of the payload.
  EXPECT_EQ(out.Bytes(), Hex("06 00 00 00  40 00 00 00  80 00 00 00  FE FF FF FF  02 00 00 00  03 00 00 00 01 02 03"));

  MemoryStream emptyOut;
  empty.WriteToStream(emptyOut);
  EXPECT_EQ(emptyOut.Bytes(), Hex("05 00 00 00 00000000 00000000 00000000 00000000 00000000"));
}

TEST(PassThruRxMessages, StreamForm) {
  PassThruRxMessages none;
  none.ElapsedMicroseconds = 1000;
  MemoryStream out;
  none.WriteToStream(out);
  // The list form is the elapsed time in 4 bytes (1000 = 0x3E8), then a single pending byte, then
  // a 4-byte message count, then each message in the form above.
  EXPECT_EQ(out.Bytes(), Hex("E8 03 00 00  00  00 00 00 00"));

  PassThruRxMessages two;
  two.ElapsedMicroseconds = 0x7FFFFFFF;
  two.ResponsePending = true;
  two.Messages.emplace_back(Hex("AA"), ProtocolID::CAN, RxStatus::NONE, TxFlags::NONE, 7, 1);
  two.Messages.emplace_back(Hex("BB CC"), ProtocolID::CAN, RxStatus::NONE, TxFlags::NONE, 8, 2);
  MemoryStream twoOut;
  two.WriteToStream(twoOut);
  EXPECT_EQ(twoOut.Bytes(), Hex("FF FF FF 7F  01  02 00 00 00"
                                "05000000 00000000 00000000 07000000 01000000 01000000 AA"
                                "05000000 00000000 00000000 08000000 02000000 02000000 BB CC"));
}

TEST(PassThruVersion, TextAndStreamForms) {
  PassThruVersion absent;
  // Absent versions print as N/A and are written as zero lengths. An empty string also writes a
  // zero length, so the stream form cannot tell empty from absent.
  EXPECT_EQ(absent.ToString(), "FW: N/A, Dll: N/A, Api: N/A");
  MemoryStream out;
  absent.WriteToStream(out);
  EXPECT_EQ(out.Bytes(), Hex("00000000 00000000 00000000"));

  PassThruVersion some;
  some.FirmwareVersion = "1.2";
  some.DllVersion = "";
  some.ApiVersion = "04.04";
  EXPECT_EQ(some.ToString(), "FW: 1.2, Dll: , Api: 04.04");
  MemoryStream someOut;
  some.WriteToStream(someOut);
  // Each string is a 4-byte length followed by its bytes: 3 for "1.2" and 5 for "04.04".
  EXPECT_EQ(someOut.Bytes(), Hex("03000000 312E32 00000000 05000000 30342E3034"));
}

TEST(PassThruConfig, ReadTextAndNativeForm) {
  // Read takes 8 bytes: parameter 1 (DATA_RATE) and value 0x0007A120 = 500000, leaving the last
  // byte unread.
  MemoryStream in(Hex("01 00 00 00 20 A1 07 00 FF"));
  const PassThruConfig config = PassThruConfig::Read(in);
  EXPECT_EQ(config.Parameter, ConfigParameter::DATA_RATE);
  EXPECT_EQ(config.Value, 500000);
  EXPECT_EQ(config.ToString(), "DATA_RATE:500000");
  EXPECT_EQ(in.Remaining(), 1u);

  // The text form is the parameter name, or its number when unnamed, then a colon and the value in
  // decimal: 0x030B prints as 779.
  EXPECT_EQ(PassThruConfig(ConfigParameter::J1962_PINS, 0x030B).ToString(), "J1962_PINS:779");
  EXPECT_EQ(PassThruConfig(static_cast<ConfigParameter>(2), 0).ToString(), "2:0");
  EXPECT_EQ(PassThruConfig(ConfigParameter::LOOPBACK, -1).ToString(), "LOOPBACK:-1");

  // Seven bytes are one short of the 8 that Read needs.
  MemoryStream shortIn(Hex("01 00 00 00 20 A1 07"));
  EXPECT_THROW(PassThruConfig::Read(shortIn), EndOfStreamException);

  std::array<uint8_t, 10> block{};
  // The EE filler exposes any write beyond 8 bytes. J1962_PINS is written as 0x8001 and -2 as FE
  // FF FF FF, leaving the last two bytes untouched.
  block.fill(0xEE);
  PassThruConfig(ConfigParameter::J1962_PINS, -2).WriteTo(Platform::ToAddress(block.data()));
  EXPECT_EQ(TestSupport::ToHex(block), "01 80 00 00 FE FF FF FF EE EE");

  try {
    // Address zero is refused with an ArgumentException whose message is the parameter name.
    PassThruConfig(ConfigParameter::LOOPBACK, 1).WriteTo(0);
    FAIL() << "no error";
  } catch (const ArgumentException& e) {
    EXPECT_EQ(e.Message(), "memoryPointer");
  }
}

TEST(HexFormat, AppendHex) {
  std::string text = "x";
  // Two upper-case digits are appended per byte with no separators, and an empty span leaves the
  // text unchanged.
  HexFormat::AppendHex(text, Hex("00 0F A5 FF"));
  EXPECT_EQ(text, "x000FA5FF");
  HexFormat::AppendHex(text, {});
  EXPECT_EQ(text, "x000FA5FF");
}

}  // namespace
}  // namespace Velmar::J2534
