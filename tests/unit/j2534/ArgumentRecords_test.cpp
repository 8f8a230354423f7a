// Argument records read from command payloads: field order, what is consumed, and the
// constructor checks that follow the whole record.
#include <gtest/gtest.h>

#include "HexBytes.h"
#include "j2534/ChannelTarget.h"
#include "j2534/Exception.h"
#include "j2534/ISO15765ChannelDescriptor.h"
#include "j2534/MemoryStream.h"
#include "j2534/PassThruTxMessage.h"
#include "j2534/ReadMessagesOptions.h"
#include "j2534/StreamEncoding.h"
#include "j2534/WriteMessageOptions.h"

namespace Velmar::J2534 {
namespace {

using TestSupport::Hex;

// The Options test shows this layout: 4-byte little-endian integers, so -2 is FE FF FF FF.
void Int(MemoryStream& s, int32_t v) { StreamEncoding::WriteInt32(s, v); }

// The record is channel id, declared count, then idsPresent ids 100, 101, and so on, followed by a
// 4-byte marker. Remaining() of 4 after a read shows the reader stopped exactly at the record's
// end.
MemoryStream ChannelTargetBytes(int32_t channel, int32_t count, int32_t idsPresent) {
  MemoryStream s;
  Int(s, channel);
  Int(s, count);
  for (int32_t i = 0; i < idsPresent; ++i) Int(s, 100 + i);
  Int(s, 0x55555555);  // surplus, never read
  return s;
}

// Returns the ArgumentException's message, which for most checks is the name of the offending
// argument. "(no error)" marks that f returned normally; exceptions of other types propagate.
template <typename F>
std::string ArgumentMessage(F&& f) {
  try {
    f();
  } catch (const ArgumentException& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(ChannelTarget, Read) {
  auto none = ChannelTargetBytes(7, 0, 0);
  const ChannelTarget a = ChannelTarget::Read(none);
  EXPECT_EQ(a.ChannelId, 7);
  EXPECT_TRUE(a.LogicalChannelIds.empty());
  // With a count of 0, only the 8 header bytes are read, so the 4-byte marker remains.
  EXPECT_EQ(none.Remaining(), 4u);

  auto ten = ChannelTargetBytes(1, 10, 10);
  const ChannelTarget b = ChannelTarget::Read(ten);
  ASSERT_EQ(b.LogicalChannelIds.size(), 10u);
  EXPECT_EQ(b.LogicalChannelIds.front(), 100);
  EXPECT_EQ(b.LogicalChannelIds.back(), 109);

  // Eleven ids is one over the limit of ten that the constructor enforces. Read still takes all 11
  // ids before the constructor rejects them.
  auto eleven = ChannelTargetBytes(1, 11, 11);
  EXPECT_EQ(ArgumentMessage([&] { ChannelTarget::Read(eleven); }), "logicalChannelIds");
  EXPECT_EQ(eleven.Remaining(), 4u);  // all 44 id bytes were consumed first

  // 4129 is one over the array cap of 4128. It is rejected after only the 8 header bytes, before
  // any element is read, and it raises a plain Exception rather than an ArgumentException.
  auto huge = ChannelTargetBytes(1, 4129, 0);
  try {
    ChannelTarget::Read(huge);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Array size of 4129 exceeds max length of 4128");
  }
  EXPECT_EQ(huge.Remaining(), 4u);

  auto shortIds = ChannelTargetBytes(1, 3, 2);
  // The first 16 bytes keep the channel, the count of 3 and two ids, so reading the third id runs
  // off the end.
  shortIds = MemoryStream(std::span<const uint8_t>(shortIds.Bytes()).first(16));
  EXPECT_THROW(ChannelTarget::Read(shortIds), EndOfStreamException);

  EXPECT_EQ(ArgumentMessage([] { ChannelTarget(1, std::vector<int32_t>(11)); }), "logicalChannelIds");
  // Filling the field directly is held to the same limit.
  ChannelTarget filled(1, {4, 5});
  // Assigning to the field goes through the same check, and a rejected assignment leaves the field
  // at {4, 5}.
  EXPECT_EQ(ArgumentMessage([&] { filled.LogicalChannelIds = std::vector<int32_t>(11); }), "logicalChannelIds");
  EXPECT_EQ(filled.LogicalChannelIds, (std::vector<int32_t>{4, 5}));
}

// The record is protocol 6 (ISO15765), tx flags 0x40, service id offset -2, the byte count, then
// present data bytes 0, 1, 2 and so on, and finally the marker.
MemoryStream TxBytes(int32_t count, size_t present) {
  MemoryStream s;
  Int(s, 6);
  Int(s, 0x40);
  Int(s, -2);
  Int(s, count);
  std::vector<uint8_t> data(present);
  for (size_t i = 0; i < present; ++i) data[i] = static_cast<uint8_t>(i);
  s.Write(data);
  Int(s, 0x55555555);
  return s;
}

TEST(PassThruTxMessage, Read) {
  auto one = TxBytes(1, 1);
  const PassThruTxMessage m = PassThruTxMessage::Read(one);
  EXPECT_EQ(m.ProtocolId, ProtocolID::ISO15765);
  EXPECT_EQ(m.TxFlags, TxFlags::ISO15765_FRAME_PAD);
  EXPECT_EQ(m.ServiceIdOffset, -2);
  EXPECT_EQ(m.Data, Hex("00"));
  EXPECT_EQ(one.Remaining(), 4u);

  auto max = TxBytes(128, 128);
  EXPECT_EQ(PassThruTxMessage::Read(max).Data.size(), 128u);

  auto empty = TxBytes(0, 0);
  // A zero-length payload is rejected under the argument name "data".
  EXPECT_EQ(ArgumentMessage([&] { PassThruTxMessage::Read(empty); }), "data");

  // 129 is one over the 128-byte maximum. This check reports a sentence rather than a name, and it
  // runs only after all 129 bytes are consumed, leaving the marker.
  auto big = TxBytes(129, 129);
  EXPECT_EQ(ArgumentMessage([&] { PassThruTxMessage::Read(big); }), "Data payload size exceeds the maximum value.");
  EXPECT_EQ(big.Remaining(), 4u);

  auto truncated = TxBytes(5, 4);
  // 20 bytes keep the 16-byte header and 4 of the 5 declared data bytes.
  truncated = MemoryStream(std::span<const uint8_t>(truncated.Bytes()).first(20));
  EXPECT_THROW(PassThruTxMessage::Read(truncated), EndOfStreamException);

  auto negative = TxBytes(-1, 0);
  // A count of -1 raises OverflowException, not an argument error.
  EXPECT_THROW(PassThruTxMessage::Read(negative), OverflowException);

  // A default-constructed message has an empty payload, which Read itself would refuse.
  EXPECT_EQ(PassThruTxMessage().Data.size(), 0u);
}

TEST(Options, ReadConsumeEightBytes) {
  // 19 00 00 00 decodes to 25 messages. Exactly 8 bytes are consumed, so only the trailing AA
  // remains and NoTimeoutExtension reads as false.
  MemoryStream read(Hex("FE FF FF FF 19 00 00 00 AA"));
  const ReadMessagesOptions r = ReadMessagesOptions::Read(read);
  EXPECT_EQ(r.Timeout, -2);
  EXPECT_EQ(r.MaxMessages, 25);
  EXPECT_FALSE(r.NoTimeoutExtension);
  EXPECT_EQ(read.Remaining(), 1u);

  // 64 00 00 00 is a timeout of 100, and 03 sets both ClearRx and ClearTx.
  MemoryStream write(Hex("64 00 00 00 03 00 00 00 AA"));
  const WriteMessageOptions w = WriteMessageOptions::Read(write);
  EXPECT_EQ(w.Timeout, 100);
  EXPECT_EQ(w.Flags, static_cast<ClearBufferFlags>(3));
  EXPECT_EQ(write.Remaining(), 1u);

  // Seven bytes is one short of the eight each options record needs; the write case has only
  // three.
  MemoryStream shortRead(Hex("01 00 00 00 02 00 00"));
  EXPECT_THROW(ReadMessagesOptions::Read(shortRead), EndOfStreamException);
  MemoryStream shortWrite(Hex("01 00 00"));
  EXPECT_THROW(WriteMessageOptions::Read(shortWrite), EndOfStreamException);
}

// 0x80000000 is written through int32_t but is expected back as the unsigned flag value
// 0x80000000u.
MemoryStream DescriptorBytes(std::vector<uint8_t> local, std::vector<uint8_t> remote) {
  MemoryStream s;
  Int(s, 0x40);
  Int(s, static_cast<int32_t>(0x80000000u));
  StreamEncoding::WriteBytes(s, local);
  StreamEncoding::WriteBytes(s, remote);
  Int(s, 0x55555555);
  return s;
}

TEST(ISO15765ChannelDescriptor, Read) {
  auto good = DescriptorBytes(Hex("00 00 07 E0 00"), Hex("00 00 07 E8 00"));
  // The total is 30 bytes: two 4-byte flag words, two addresses of 4-byte length plus 5 bytes
  // (18), and the 4-byte marker.
  EXPECT_EQ(good.Remaining(), 30u);
  const auto d = ISO15765ChannelDescriptor::Read(good);
  EXPECT_EQ(d.LocalTxFlags, 0x40u);
  EXPECT_EQ(d.RemoteTxFlags, 0x80000000u);
  EXPECT_EQ(d.LocalAddress, Hex("00 00 07 E0 00"));
  EXPECT_EQ(d.RemoteAddress, Hex("00 00 07 E8 00"));
  EXPECT_EQ(good.Remaining(), 4u);

  auto bothWrong = DescriptorBytes(Hex("00 00 07 E0"), Hex("00 00 07 E8 00 00"));
  // The local address has 4 bytes and the remote has 6, against the expected 5. The whole record
  // is read first, and the local address is the one reported.
  EXPECT_EQ(ArgumentMessage([&] { ISO15765ChannelDescriptor::Read(bothWrong); }), "localAddress");
  EXPECT_EQ(bothWrong.Remaining(), 4u);

  auto noRemote = DescriptorBytes(Hex("00 00 07 E0 00"), {});
  // An empty remote address is rejected under "remoteAddress".
  EXPECT_EQ(ArgumentMessage([&] { ISO15765ChannelDescriptor::Read(noRemote); }), "remoteAddress");
}

}  // namespace
}  // namespace Velmar::J2534
