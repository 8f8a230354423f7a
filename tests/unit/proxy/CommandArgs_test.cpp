// Command argument readers: field order and values, what a short or overlong payload does, the
// count limits, and the checks of the records that hold arrays.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "j2534/Exception.h"
#include "j2534/MemoryStream.h"
#include "j2534/StreamEncoding.h"
#include "proxy/CommandArgs.h"
#include "proxy/PassThruConfigArray.h"

namespace Velmar::J2534::Proxy {
namespace {

using TestSupport::Hex;
using TestSupport::ToHex;

// Builds a payload field by field in the stream encoding.
struct Payload {
  // The fields so far, in the order they were added.
  std::vector<uint8_t> bytes;

  // Writes the value through StreamEncoding into a scratch stream and appends its bytes, so the
  // layout always matches what the readers decode. The config-array test shows this is four
  // little-endian bytes. Every builder returns *this so fields can be chained.
  Payload& Int(int32_t value) {
    MemoryStream s;
    StreamEncoding::WriteInt32(s, value);
    bytes.insert(bytes.end(), s.Bytes().begin(), s.Bytes().end());
    return *this;
  }
  // One raw byte with no count, for one-byte fields such as the flow-control flag and the ECU
  // address.
  Payload& Byte(uint8_t value) {
    bytes.push_back(value);
    return *this;
  }
  // A count followed by the bytes.
  Payload& Array(const std::vector<uint8_t>& values) {
    // The count is the number of bytes. For example, Array({0x6B, 0x6C}) appends 02 00 00 00 6B
    // 6C.
    Int(static_cast<int32_t>(values.size()));
    bytes.insert(bytes.end(), values.begin(), values.end());
    return *this;
  }
  Payload& Target(int32_t channelId, const std::vector<int32_t>& logicalIds) {
    // Channel id, then the number of logical ids, then each id. An empty list writes only a zero
    // count.
    Int(channelId).Int(static_cast<int32_t>(logicalIds.size()));
    for (int32_t id : logicalIds) Int(id);
    return *this;
  }
  Payload& Tx(int32_t protocolId, int32_t txFlags, int32_t serviceIdOffset, const std::vector<uint8_t>& data) {
    // The message layout the readers take: protocol, transmit flags, service-id offset, then the
    // data as a counted array.
    return Int(protocolId).Int(txFlags).Int(serviceIdOffset).Array(data);
  }
};

CommandPacket Command(std::span<const uint8_t> payload) {
  // The opcode is None because the readers under test look only at the payload.
  return CommandPacket(PassThruDeviceOpCode::None, MemoryStream(payload));
}

CommandPacket Command(const Payload& payload) { return Command(payload.bytes); }

template <typename F>
std::string ErrorMessage(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.KindName()) + ": " + e.Message();
  }
  return "(no error)";
}

// One entry per reader, with a payload that it accepts.
struct ReaderCase {
  const char* name;
  // A payload the reader consumes to its last byte, as the surplus-bytes test checks.
  std::vector<uint8_t> valid;
  // Calls the reader and discards its result.
  std::function<void(CommandPacket&)> read;
};

// Six bytes reused as message data. They stay under the data-size limit that 129 bytes exceeds
// below.
const std::vector<uint8_t> kData = Hex("00 00 07 E0 3E 00");

std::vector<ReaderCase> Readers() {
  return {
      {"ReadChannelIdArg", Payload().Int(3).bytes, [](CommandPacket& c) { ReadChannelIdArg(c); }},
      {"ClearRxBufferArgs", Payload().Target(3, {7, 8}).bytes, [](CommandPacket& c) { ClearRxBufferArgs::Read(c); }},
      {"ConnectArgs", Payload().Int(6).Int(0x100).Int(500000).bytes, [](CommandPacket& c) { ConnectArgs::Read(c); }},
      {"LogicalConnectArgs",
       Payload().Int(2).Int(0x40).Int(0x40).Int(0).Array(Hex("00 00 07 E0 00")).Array(Hex("00 00 07 E8 00")).bytes,
       [](CommandPacket& c) { LogicalConnectArgs::Read(c); }},
      {"WriteMessageArgs", Payload().Target(3, {}).Tx(6, 0x40, 4, kData).Int(100).Int(3).bytes,
       [](CommandPacket& c) { WriteMessageArgs::Read(c); }},
      {"ReadMessagesArgs", Payload().Target(3, {9}).Int(6).Int(250).Int(10).bytes,
       [](CommandPacket& c) { ReadMessagesArgs::Read(c); }},
      {"StartMessageFilterArgs with flow control",
       Payload().Int(3).Int(3).Byte(1).Tx(6, 0, 0, kData).Tx(6, 0, 0, kData).Tx(6, 0x40, 0, kData).bytes,
       [](CommandPacket& c) { StartMessageFilterArgs::Read(c); }},
      {"StartMessageFilterArgs without flow control",
       Payload().Int(3).Int(1).Byte(0).Tx(6, 0, 0, kData).Tx(6, 0, 0, kData).bytes,
       [](CommandPacket& c) { StartMessageFilterArgs::Read(c); }},
      {"ChannelItemArgs", Payload().Int(3).Int(77).bytes, [](CommandPacket& c) { ChannelItemArgs::Read(c); }},
      {"ReadConfigurationArgs", Payload().Int(3).Int(2).Int(1).Int(3).bytes,
       [](CommandPacket& c) { ReadConfigurationArgs::Read(c); }},
      {"SetConfigurationArgs", Payload().Int(3).Int(2).Int(1).Int(500000).Int(3).Int(1).bytes,
       [](CommandPacket& c) { SetConfigurationArgs::Read(c); }},
      {"FiveBaudInitArgs", Payload().Int(3).Byte(0x33).bytes, [](CommandPacket& c) { FiveBaudInitArgs::Read(c); }},
      {"FastInitArgs", Payload().Int(3).Tx(4, 0, 1, Hex("81 10 F1 81")).bytes,
       [](CommandPacket& c) { FastInitArgs::Read(c); }},
      {"FunctionalAddressArgs", Payload().Int(3).Array(Hex("6B 6C")).bytes,
       [](CommandPacket& c) { FunctionalAddressArgs::Read(c); }},
      {"StartPeriodicMessageArgs", Payload().Int(3).Tx(6, 0, 4, kData).Int(1000).bytes,
       [](CommandPacket& c) { StartPeriodicMessageArgs::Read(c); }},
  };
}

TEST(CommandArgs, EveryReaderNeedsAPayload) {
  for (const ReaderCase& reader : Readers()) {
    // std::nullopt gives a packet with no payload at all, which is not the same as an empty one.
    CommandPacket command(PassThruDeviceOpCode::Connect, std::nullopt);
    // Every reader must refuse with this message before it reads any field.
    EXPECT_EQ(ErrorMessage([&] { reader.read(command); }),
              "Exception: Command payload was expected but not available")
        << reader.name;
  }
}

TEST(CommandArgs, EveryReaderFailsOnAPayloadThatEndsInsideAField) {
  for (const ReaderCase& reader : Readers()) {
    // Every prefix shorter than the valid payload, including cuts inside a four-byte integer and
    // inside an array's bytes. Each must end in EndOfStreamException and not in a count or
    // argument error.
    for (size_t length = 0; length < reader.valid.size(); ++length) {
      CommandPacket command = Command(std::span<const uint8_t>(reader.valid).first(length));
      EXPECT_THROW(reader.read(command), EndOfStreamException) << reader.name << ", " << length << " bytes";
    }
  }
}

TEST(CommandArgs, EveryReaderIgnoresSurplusBytes) {
  for (const ReaderCase& reader : Readers()) {
    std::vector<uint8_t> bytes = reader.valid;
    bytes.insert(bytes.end(), {0x55, 0x55, 0x55, 0x55, 0x55});
    CommandPacket command = Command(bytes);
    EXPECT_NO_THROW(reader.read(command)) << reader.name;
    // Exactly the five added bytes remain, so each reader stops at the end of its own fields.
    EXPECT_EQ(command.Payload().Remaining(), 5u) << reader.name;
  }
}

TEST(CommandArgs, FieldsInPayloadOrder) {
  auto channel = Command(Payload().Int(-2));
  // -2 read as an unsigned id keeps its bits: 0xFFFFFFFE, with no range check.
  EXPECT_EQ(ReadChannelIdArg(channel), 0xFFFFFFFEu);

  auto clear = Command(Payload().Target(3, {7, 8}));
  const auto clearArgs = ClearRxBufferArgs::Read(clear);
  EXPECT_EQ(clearArgs.Target.ChannelId, 3);
  EXPECT_EQ(clearArgs.Target.LogicalChannelIds, (std::vector<int32_t>{7, 8}));

  // The connect payload written out by hand: the little-endian integers 6, 0x100 and 500000.
  // 500000 is 0x0007A120, hence 20 A1 07 00.
  auto connect = Command(Hex("06 00 00 00 00 01 00 00 20 A1 07 00"));
  const auto connectArgs = ConnectArgs::Read(connect);
  EXPECT_EQ(connectArgs.ProtocolId, ProtocolID::ISO15765);
  EXPECT_EQ(connectArgs.Flags, ConnectFlags::CAN_29BIT_ID);
  EXPECT_EQ(connectArgs.BaudRate, 500000u);

  // After the flags comes local transmit flags 0x80 and then remote 0x40. The differing values
  // make a swap of the two visible.
  auto logical = Command(Payload().Int(2).Int(0x40).Int(0x80).Int(0x40).Array(Hex("00 00 07 E0 00")).Array(
      Hex("00 00 07 E8 00")));
  const auto logicalArgs = LogicalConnectArgs::Read(logical);
  EXPECT_EQ(logicalArgs.PhysicalChannelId, 2u);
  EXPECT_EQ(logicalArgs.Flags, 0x40u);
  EXPECT_EQ(logicalArgs.Descriptor.LocalTxFlags, 0x80u);
  EXPECT_EQ(logicalArgs.Descriptor.RemoteTxFlags, 0x40u);
  EXPECT_EQ(ToHex(logicalArgs.Descriptor.LocalAddress), "00 00 07 E0 00");
  EXPECT_EQ(ToHex(logicalArgs.Descriptor.RemoteAddress), "00 00 07 E8 00");

  auto write = Command(Payload().Target(3, {11}).Tx(6, 0x40, 4, kData).Int(100).Int(3));
  const auto writeArgs = WriteMessageArgs::Read(write);
  EXPECT_EQ(writeArgs.Target.ChannelId, 3);
  EXPECT_EQ(writeArgs.Target.LogicalChannelIds, (std::vector<int32_t>{11}));
  EXPECT_EQ(writeArgs.Message.ProtocolId, ProtocolID::ISO15765);
  EXPECT_EQ(writeArgs.Message.TxFlags, TxFlags::ISO15765_FRAME_PAD);
  EXPECT_EQ(writeArgs.Message.ServiceIdOffset, 4);
  EXPECT_EQ(writeArgs.Message.Data, kData);
  EXPECT_EQ(writeArgs.Options.Timeout, 100);
  EXPECT_EQ(writeArgs.Options.Flags, static_cast<ClearBufferFlags>(3));

  // Only protocol, timeout and max-messages are in the payload. NoTimeoutExtension is not read and
  // stays false.
  auto read = Command(Payload().Target(3, {}).Int(261).Int(250).Int(10));
  const auto readArgs = ReadMessagesArgs::Read(read);
  EXPECT_EQ(readArgs.Target.ChannelId, 3);
  EXPECT_TRUE(readArgs.Target.LogicalChannelIds.empty());
  EXPECT_EQ(readArgs.ProtocolId, ProtocolID::CAN_3_11);
  EXPECT_EQ(readArgs.Options.Timeout, 250);
  EXPECT_EQ(readArgs.Options.MaxMessages, 10);
  EXPECT_FALSE(readArgs.Options.NoTimeoutExtension);

  auto item = Command(Payload().Int(3).Int(77));
  const auto itemArgs = ChannelItemArgs::Read(item);
  EXPECT_EQ(itemArgs.ChannelId, 3u);
  EXPECT_EQ(itemArgs.ItemId, 77u);

  auto readConfig = Command(Payload().Int(3).Int(2).Int(1).Int(0x8001));
  const auto readConfigArgs = ReadConfigurationArgs::Read(readConfig);
  EXPECT_EQ(readConfigArgs.ChannelId, 3u);
  EXPECT_EQ(readConfigArgs.Parameters,
            (std::vector<ConfigParameter>{ConfigParameter::DATA_RATE, ConfigParameter::J1962_PINS}));

  // Pairs of id and value. The second pair prints its id as a number, since 2 has no name in
  // ToString.
  auto setConfig = Command(Payload().Int(3).Int(2).Int(1).Int(500000).Int(2).Int(-1));
  const auto setConfigArgs = SetConfigurationArgs::Read(setConfig);
  EXPECT_EQ(setConfigArgs.ChannelId, 3u);
  ASSERT_EQ(setConfigArgs.Parameters.size(), 2u);
  EXPECT_EQ(setConfigArgs.Parameters[0].ToString(), "DATA_RATE:500000");
  EXPECT_EQ(setConfigArgs.Parameters[1].ToString(), "2:-1");

  // Channel id and a one-byte address. The trailing 0x44 is left unread.
  auto fiveBaud = Command(Hex("03 00 00 00 33 44"));
  const auto fiveBaudArgs = FiveBaudInitArgs::Read(fiveBaud);
  EXPECT_EQ(fiveBaudArgs.ChannelId, 3u);
  EXPECT_EQ(fiveBaudArgs.EcuAddress, 0x33);

  auto fast = Command(Payload().Int(3).Tx(4, 0, 1, Hex("81 10 F1 81")));
  const auto fastArgs = FastInitArgs::Read(fast);
  EXPECT_EQ(fastArgs.ChannelId, 3u);
  EXPECT_EQ(fastArgs.Message.ProtocolId, ProtocolID::ISO14230);
  EXPECT_EQ(ToHex(fastArgs.Message.Data), "81 10 F1 81");

  auto functional = Command(Payload().Int(3).Array(Hex("6B 6C")));
  const auto functionalArgs = FunctionalAddressArgs::Read(functional);
  EXPECT_EQ(functionalArgs.ChannelId, 3u);
  EXPECT_EQ(ToHex(functionalArgs.FunctionalAddresses), "6B 6C");

  auto periodic = Command(Payload().Int(3).Tx(6, 0, 4, kData).Int(-5));
  const auto periodicArgs = StartPeriodicMessageArgs::Read(periodic);
  EXPECT_EQ(periodicArgs.ChannelId, 3u);
  EXPECT_EQ(periodicArgs.Message.Data, kData);
  // A negative interval is read as it is, with no range check at this point.
  EXPECT_EQ(periodicArgs.TimeInterval, -5);
}

TEST(CommandArgs, ConnectPayloadLengths) {
  // The connect payload is exactly twelve bytes: sixteen leaves a fourth integer unread, and
  // eleven ends inside the baud rate.
  const std::vector<uint8_t> twelve = Payload().Int(5).Int(0).Int(250000).bytes;
  auto exact = Command(twelve);
  EXPECT_EQ(ConnectArgs::Read(exact).BaudRate, 250000u);
  auto sixteen = Command(Payload().Int(5).Int(0).Int(250000).Int(9));
  EXPECT_EQ(ConnectArgs::Read(sixteen).BaudRate, 250000u);
  auto eleven = Command(std::span<const uint8_t>(twelve).first(11));
  EXPECT_THROW(ConnectArgs::Read(eleven), EndOfStreamException);
}

TEST(CommandArgs, StartMessageFilterFlowControlFlag) {
  // Flag 0: reading stops after the pattern, and the flow-control message is the empty one.
  auto without = Command(Payload().Int(3).Int(1).Byte(0).Tx(6, 0, 0, Hex("FF FF")).Tx(6, 0, 0, Hex("07 E8")).Tx(
      6, 0, 0, Hex("07 E0")));
  const auto withoutArgs = StartMessageFilterArgs::Read(without);
  EXPECT_EQ(withoutArgs.ChannelId, 3u);
  EXPECT_EQ(withoutArgs.FilterType, 1u);
  EXPECT_EQ(ToHex(withoutArgs.Mask.Data), "FF FF");
  EXPECT_EQ(ToHex(withoutArgs.Pattern.Data), "07 E8");
  EXPECT_TRUE(withoutArgs.FlowControl.Data.empty());
  EXPECT_EQ(withoutArgs.FlowControl.ProtocolId, ProtocolID{});
  // The unread third message is 18 bytes: four integers of four bytes each, plus two data bytes.
  EXPECT_EQ(without.Payload().Remaining(), 18u);

  // Any non-zero flag: a third message follows and must be there.
  auto with = Command(Payload().Int(3).Int(3).Byte(0x80).Tx(6, 0, 0, Hex("FF FF")).Tx(6, 0, 0, Hex("07 E8")).Tx(
      6, 0x40, 0, Hex("07 E0")));
  const auto withArgs = StartMessageFilterArgs::Read(with);
  EXPECT_EQ(withArgs.FilterType, 3u);
  EXPECT_EQ(ToHex(withArgs.FlowControl.Data), "07 E0");
  EXPECT_EQ(withArgs.FlowControl.TxFlags, TxFlags::ISO15765_FRAME_PAD);

  auto missing = Command(Payload().Int(3).Int(3).Byte(0x80).Tx(6, 0, 0, Hex("FF FF")).Tx(6, 0, 0, Hex("07 E8")));
  EXPECT_THROW(StartMessageFilterArgs::Read(missing), EndOfStreamException);
}

TEST(CommandArgs, FiveBaudInitAddressByte) {
  // A channel id alone is not enough: the address byte is required.
  auto four = Command(Hex("03 00 00 00"));
  EXPECT_THROW(FiveBaudInitArgs::Read(four), EndOfStreamException);
  auto five = Command(Hex("03 00 00 00 33"));
  EXPECT_EQ(FiveBaudInitArgs::Read(five).EcuAddress, 0x33);
}

struct LimitCase {
  const char* name;
  std::vector<uint8_t> payload;
  std::function<void(CommandPacket&)> read;
  // An empty string means the payload is accepted; otherwise this is the expected "Kind: Message"
  // text.
  std::string error;  // "" when the payload is accepted
  // Every refusal here has this at 8 bytes: the channel id and count were read, and no element.
  size_t consumed;    // bytes of the payload read when it is refused
};

// The count and the number of entries present are separate, so a zero or negative count can be
// sent with nothing after it.
std::vector<uint8_t> Ids(int32_t count, int32_t present) {
  Payload p;
  p.Int(3).Int(count);
  for (int32_t i = 0; i < present; ++i) p.Int(1);
  return p.bytes;
}

// Each entry is the pair (1, 500000), eight bytes.
std::vector<uint8_t> Pairs(int32_t count, int32_t present) {
  Payload p;
  p.Int(3).Int(count);
  for (int32_t i = 0; i < present; ++i) p.Int(1).Int(500000);
  return p.bytes;
}

// Entries are bytes 0x60, 0x61 and so on, so their order can be checked.
std::vector<uint8_t> Addresses(int32_t count, int32_t present) {
  Payload p;
  p.Int(3).Int(count);
  for (int32_t i = 0; i < present; ++i) p.Byte(static_cast<uint8_t>(0x60 + i));
  return p.bytes;
}

TEST(CommandArgs, CountLimits) {
  const auto readConfig = [](CommandPacket& c) { ReadConfigurationArgs::Read(c); };
  const auto setConfig = [](CommandPacket& c) { SetConfigurationArgs::Read(c); };
  const auto functional = [](CommandPacket& c) { FunctionalAddressArgs::Read(c); };
  const std::string nullParameters = "ArgumentNullException: Value cannot be null. (Parameter 'parameters')";
  // Reading has these limits: 1 to 50 parameter ids, at most 50 config pairs, and 1 to 8
  // functional addresses. For a count of zero or less, set-configuration reports a null parameters
  // argument. Functional addresses report an overflow for -1, and an argument error for zero.
  const std::vector<LimitCase> cases = {
      {"ReadConfiguration 0", Ids(0, 0), readConfig, "Exception: Invalid ConfigParameter array size of 0", 8},
      {"ReadConfiguration -1", Ids(-1, 0), readConfig, "Exception: Invalid ConfigParameter array size of -1", 8},
      {"ReadConfiguration 51", Ids(51, 51), readConfig, "Exception: Invalid ConfigParameter array size of 51", 8},
      {"ReadConfiguration 1", Ids(1, 1), readConfig, "", 0},
      {"ReadConfiguration 50", Ids(50, 50), readConfig, "", 0},
      {"SetConfiguration 0", Pairs(0, 0), setConfig, nullParameters, 8},
      {"SetConfiguration -7", Pairs(-7, 0), setConfig, nullParameters, 8},
      {"SetConfiguration 51", Pairs(51, 51), setConfig,
       "Exception: PassThruConfig array size of 51 exceeds max size of 50", 8},
      {"SetConfiguration 50", Pairs(50, 50), setConfig, "", 0},
      {"Functional 0", Addresses(0, 0), functional, "ArgumentException: functionalAddresses", 8},
      {"Functional -1", Addresses(-1, 0), functional,
       "OverflowException: Arithmetic operation resulted in an overflow.", 8},
      {"Functional 9", Addresses(9, 9), functional, "Exception: Array size of 9 exceeds max length of 8", 8},
      {"Functional 1", Addresses(1, 1), functional, "", 0},
      {"Functional 8", Addresses(8, 8), functional, "", 0},
  };
  for (const LimitCase& c : cases) {
    CommandPacket command = Command(c.payload);
    if (c.error.empty()) {
      EXPECT_NO_THROW(c.read(command)) << c.name;
      // Accepted payloads are consumed in full.
      EXPECT_EQ(command.Payload().Remaining(), 0u) << c.name;
    } else {
      EXPECT_EQ(ErrorMessage([&] { c.read(command); }), c.error) << c.name;
      EXPECT_EQ(command.Payload().Position(), c.consumed) << c.name;
    }
  }

  auto fifty = Command(Ids(50, 50));
  EXPECT_EQ(ReadConfigurationArgs::Read(fifty).Parameters.size(), 50u);
  auto fiftyPairs = Command(Pairs(50, 50));
  EXPECT_EQ(SetConfigurationArgs::Read(fiftyPairs).Parameters.size(), 50u);
  auto eight = Command(Addresses(8, 8));
  EXPECT_EQ(ToHex(FunctionalAddressArgs::Read(eight).FunctionalAddresses), "60 61 62 63 64 65 66 67");
}

TEST(CommandArgs, ErrorsOfTheRecordsInsideAPayload) {
  // 129 bytes, one more than the data-size limit this error refers to.
  std::vector<uint8_t> data129(129, 0x11);
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"ArgumentException: logicalChannelIds",
       [] {
         // Eleven ids pass the array read, whose own limit is 4128 as the next case shows, but the
         // target record refuses them.
         auto c = Command(Payload().Target(3, std::vector<int32_t>(11, 1)).Tx(6, 0, 0, kData).Int(0).Int(0));
         WriteMessageArgs::Read(c);
       }},
      {"Exception: Array size of 4129 exceeds max length of 4128",
       [] {
         auto c = Command(Payload().Int(3).Int(4129));
         ClearRxBufferArgs::Read(c);
       }},
      {"OverflowException: Arithmetic operation resulted in an overflow.",
       [] {
         // The count of logical ids is -1, reported as an overflow rather than as an array size.
         auto c = Command(Payload().Int(3).Int(-1).Int(6).Int(0).Int(0));
         ReadMessagesArgs::Read(c);
       }},
      {"ArgumentException: data",
       [] {
         auto c = Command(Payload().Int(3).Tx(4, 0, 0, {}));
         FastInitArgs::Read(c);
       }},
      {"ArgumentException: Data payload size exceeds the maximum value.",
       [&] {
         auto c = Command(Payload().Int(3).Tx(6, 0, 0, data129).Int(100));
         StartPeriodicMessageArgs::Read(c);
       }},
      {"ArgumentException: localAddress",
       [] {
         // The local address is four bytes; the valid payloads use five.
         auto c = Command(Payload().Int(2).Int(0).Int(0).Int(0).Array(Hex("00 00 07 E0")).Array(Hex("00 00 07 E8 00")));
         LogicalConnectArgs::Read(c);
       }},
      {"ArgumentException: remoteAddress",
       [] {
         // The remote address is sent with a count of zero.
         auto c = Command(Payload().Int(2).Int(0).Int(0).Int(0).Array(Hex("00 00 07 E0 00")).Int(0));
         LogicalConnectArgs::Read(c);
       }},
  };
  for (const auto& [expected, read] : cases) EXPECT_EQ(ErrorMessage(read), expected);
}

TEST(CommandArgs, ConstructorChecks) {
  const auto message = [](auto&& f) { return ErrorMessage(f); };
  // The constructors apply the same checks as the readers: a missing or empty list is refused, and
  // so is more than the maximum.
  EXPECT_EQ(message([] { FunctionalAddressArgs(1, std::nullopt); }), "ArgumentException: functionalAddresses");
  EXPECT_EQ(message([] { FunctionalAddressArgs(1, std::vector<uint8_t>{}); }),
            "ArgumentException: functionalAddresses");
  EXPECT_EQ(FunctionalAddressArgs(1, std::vector<uint8_t>{0x6B}).FunctionalAddresses.size(), 1u);

  const std::string null = "ArgumentNullException: Value cannot be null. (Parameter 'parameters')";
  EXPECT_EQ(message([] { ReadConfigurationArgs(1, std::nullopt); }), null);
  EXPECT_EQ(message([] { ReadConfigurationArgs(1, std::vector<ConfigParameter>{}); }), "ArgumentException: parameters");
  EXPECT_EQ(message([] { ReadConfigurationArgs(1, std::vector<ConfigParameter>(51)); }),
            "ArgumentException: parameters");
  EXPECT_EQ(ReadConfigurationArgs(1, std::vector<ConfigParameter>(50)).Parameters.size(), 50u);

  EXPECT_EQ(message([] { SetConfigurationArgs(1, std::nullopt); }), null);
  EXPECT_EQ(message([] { SetConfigurationArgs(1, std::vector<PassThruConfig>{}); }), "ArgumentException: parameters");
  EXPECT_EQ(message([] { SetConfigurationArgs(1, std::vector<PassThruConfig>(51)); }),
            "ArgumentException: parameters");
  EXPECT_EQ(SetConfigurationArgs(1, std::vector<PassThruConfig>(50)).Parameters.size(), 50u);

  // The exception also carries the parameter name on its own, apart from the message text.
  try {
    ReadConfigurationArgs(1, std::nullopt);
    ADD_FAILURE() << "no error";
  } catch (const ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "parameters");
  }
}

TEST(PassThruConfigArray, WriteForms) {
  MemoryStream none;
  // An empty list still writes its count of zero.
  WritePassThruConfigArray(none, {});
  EXPECT_EQ(ToHex(none.Bytes()), "00 00 00 00");

  const std::vector<PassThruConfig> two = {{ConfigParameter::DATA_RATE, 500000}, {ConfigParameter::LOOPBACK, 1}};
  MemoryStream out;
  WritePassThruConfigArray(out, two);
  // A count of 2, then id and value for each entry: DATA_RATE 500000, then LOOPBACK 1.
  EXPECT_EQ(ToHex(out.Bytes()), "02 00 00 00 01 00 00 00 20 A1 07 00 03 00 00 00 01 00 00 00");

  const auto back = ReadPassThruConfigArray(out);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].ToString(), "DATA_RATE:500000");
  EXPECT_EQ((*back)[1].ToString(), "LOOPBACK:1");
}

TEST(PassThruConfigArray, ReadCounts) {
  // A count of zero or less gives an empty optional after reading only the count, so the two
  // integers behind it stay unread.
  for (int32_t count : {0, -5}) {
    MemoryStream in(Payload().Int(count).Int(1).Int(2).bytes);
    EXPECT_FALSE(ReadPassThruConfigArray(in)) << count;
    EXPECT_EQ(in.Position(), 4u) << count;
  }
  MemoryStream tooMany(Pairs(51, 51));
  // Pairs puts a channel id first, so it is skipped to reach the count.
  StreamEncoding::ReadInt32(tooMany);  // the channel id in front of the array
  EXPECT_EQ(ErrorMessage([&] { ReadPassThruConfigArray(tooMany); }),
            "Exception: PassThruConfig array size of 51 exceeds max size of 50");
  // Refused after the count, before any pair is read.
  EXPECT_EQ(tooMany.Position(), 8u);

  // The second pair's value has only two of its four bytes.
  MemoryStream shortPair(Hex("02 00 00 00 01 00 00 00 20 A1 07 00 03 00 00 00 01 00"));
  EXPECT_THROW(ReadPassThruConfigArray(shortPair), EndOfStreamException);
}

}  // namespace
}  // namespace Velmar::J2534::Proxy
