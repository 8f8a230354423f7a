// PASSTHRU_MSG in both API versions: the transmit layout byte by byte, the pool's order, and the
// receive area's set-up and decoding.
#include <gtest/gtest.h>

#include "HexBytes.h"
#include "NativeTestBlocks.h"
#include "j2534/Exception.h"
#include "j2534/native/NativePassThruTxMsgPool.h"
#include "j2534/native/NativeReceiveBuffer.h"

namespace Velmar::J2534::Native {
namespace {

using namespace Testing;
using TestSupport::Hex;
using TestSupport::ToHex;

std::vector<uint8_t> Sequence(size_t count) {
  std::vector<uint8_t> data(count);
  for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(i + 1);
  return data;
}

// The 4152-byte block is a 24-byte header plus a 4128-byte data area. The header is six
// little-endian 32-bit words: protocol at 0, RxStatus at 4, TxFlags at 8 (0x140 here), timestamp
// at 12, DataSize at 16 (5) and ExtraDataIndex at 20. The data starts at 24, so the header and the
// five data bytes span bytes 0 to 28.
TEST(NativePassThruTxMsg, Version404Layout) {
  NativePassThruTxMsg message(J2534Version::v404);
  EXPECT_EQ(message.GetNativeSize(), 4152);
  // The marker fill shows which bytes Write leaves alone.
  AllocateMarked(message);
  message.Write(ProtocolID::ISO15765_3_11, static_cast<TxFlags>(0x00000140), Hex("00 00 07 E0 3E"));
  const auto bytes = Bytes(message);
  EXPECT_EQ(ToHex(std::span(bytes).first(29)),
            "05 80 00 00 00 00 00 00 40 01 00 00 00 00 00 00 05 00 00 00 00 00 00 00 00 00 07 E0 3E");
  EXPECT_TRUE(AllMarked(message.Pointer(), 29, 4152));  // the data area behind the data is not written
}

// The 164-byte block is a 36-byte header plus a 128-byte data area that starts at offset 36. The
// header keeps the protocol at 0, TxFlags at 12 and DataSize at 20 (6 here).
TEST(NativePassThruTxMsg, Version500Layout) {
  NativePassThruTxMsg message(J2534Version::v500);
  EXPECT_EQ(message.GetNativeSize(), 164);
  AllocateMarked(message);
  const PassThruTxMessage record(ProtocolID::ISO15765, static_cast<TxFlags>(0x40), 4, Hex("00 00 07 E0 3E 00"));
  message.Write(record);
  const Platform::NativeAddress block = message.Pointer();
  const auto bytes = Bytes(message);
  EXPECT_EQ(ToHex(std::span(bytes).first(28)),
            "00 02 00 00 00 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 06 00 00 00 00 00 00 00");
  // The pointer field at 28 holds only the low 32 bits of the address, because the native
  // structure stores it as one word.
  EXPECT_EQ(U32(block, 28), Word(block + 36));  // DataBuffer: the message's own data area
  EXPECT_EQ(U32(block, 32), 128u);              // DataBufferSize
  EXPECT_EQ(ToHex(std::span(bytes).subspan(36, 6)), "00 00 07 E0 3E 00");
  EXPECT_TRUE(AllMarked(block, 42, 164));
}

// The v500 payload limit is the 128-byte data area and the v404 limit is 4128 bytes, so both
// versions are filled to exactly their limit.
TEST(NativePassThruTxMsg, DataLimitsPerVersion) {
  NativePassThruTxMsg v500(J2534Version::v500);
  v500.Allocate(false);
  // Sequence counts up from 1 and wraps modulo 256, so the payload bytes are not all equal. A
  // shifted or truncated copy therefore fails the comparison.
  EXPECT_NO_THROW(v500.Write(ProtocolID::CAN, TxFlags::NONE, Sequence(128)));
  EXPECT_EQ(U32(v500.Pointer(), 20), 128u);
  EXPECT_EQ(Bytes(v500.Pointer() + 36, 128), Sequence(128));

  NativePassThruTxMsg v404(J2534Version::v404);
  v404.Allocate(false);
  EXPECT_NO_THROW(v404.Write(ProtocolID::CAN, TxFlags::NONE, Sequence(4128)));
  EXPECT_EQ(U32(v404.Pointer(), 16), 4128u);
  EXPECT_EQ(Bytes(v404.Pointer() + 24, 4128), Sequence(4128));

  // One more byte than each limit, an empty payload and an unknown protocol value are each
  // refused. The snapshot taken before them proves none of these refusals writes anything.
  for (auto* message : {&v500, &v404}) {
    const size_t tooMany = message->Version == J2534Version::v500 ? 129 : 4129;
    const auto before = Bytes(*message);
    ExpectError<ArgumentException>([&] { message->Write(ProtocolID::CAN, TxFlags::NONE, Sequence(tooMany)); },
                                   "Data payload size exceeds the maximum value.");
    ExpectError<ArgumentException>([&] { message->Write(ProtocolID::CAN, TxFlags::NONE, {}); }, "data");
    ExpectError<ArgumentException>([&] { message->Write(static_cast<ProtocolID>(99), TxFlags::NONE, Hex("01")); },
                                   "Invalid protocol ID: 99");
    EXPECT_EQ(Bytes(*message), before);  // every refusal comes before the first byte
  }
}

// No block is allocated here, so Write has nowhere to write.
TEST(NativePassThruTxMsg, RefusedWithoutBlock) {
  for (J2534Version version : {J2534Version::v404, J2534Version::v500}) {
    NativePassThruTxMsg message(version);
    ExpectError<InvalidOperationException>([&] { message.Write(ProtocolID::CAN, TxFlags::NONE, Hex("01")); },
                                           "Transmit message memory has not been allocated");
    // The block check comes first, before the data check.
    ExpectError<InvalidOperationException>([&] { message.Write(ProtocolID::CAN, TxFlags::NONE, {}); },
                                           "Transmit message memory has not been allocated");
  }
}

// A shorter second write overwrites only its own bytes and the length field. The 10-byte first
// payload stays behind: DataSize says 2, yet bytes 3 to 10 of the data area still hold the older
// values.
TEST(NativePassThruTxMsg, ReuseKeepsOlderBytesBehindTheData) {
  for (J2534Version version : {J2534Version::v404, J2534Version::v500}) {
    NativePassThruTxMsg message(version);
    message.Allocate(false);
    // These are the offsets of DataSize and of the data area in each version's header layout.
    const int32_t lengthOffset = version == J2534Version::v500 ? 20 : 16;
    const int32_t dataOffset = version == J2534Version::v500 ? 36 : 24;
    message.Write(ProtocolID::ISO9141, TxFlags::NONE, Hex("01 02 03 04 05 06 07 08 09 0A"));
    message.Write(ProtocolID::ISO9141, TxFlags::NONE, Hex("AA BB"));
    EXPECT_EQ(U32(message.Pointer(), lengthOffset), 2u);
    EXPECT_EQ(ToHex(Bytes(message.Pointer() + static_cast<uint32_t>(dataOffset), 10)), "AA BB 03 04 05 06 07 08 09 0A");
  }
}

// A 36-byte zero-filled block is enough to reach the field at offset 32.
TEST(SetDataBufferSize, AcceptsOneTo128) {
  const Platform::NativeAddress block = NativeMemoryObject::AllocateNative(36, true);
  for (int32_t size : {1, 128}) {
    SetDataBufferSize(block, size);
    EXPECT_EQ(U32(block, 32), static_cast<uint32_t>(size));
  }
  // The refused sizes 0, 129 and -1 leave the field at 128, the last accepted value. So the range
  // check comes before the write.
  for (int32_t size : {0, 129, -1}) {
    ExpectError<ArgumentException>([&] { SetDataBufferSize(block, size); }, "dataBufferSize");
    EXPECT_EQ(U32(block, 32), 128u);
  }
  // Only the field at offset 32 was ever touched, so the 32 bytes before it stay zero.
  EXPECT_EQ(Bytes(block, 32), std::vector<uint8_t>(32, 0));
  Platform::FreeBlock(block);
}

// Rent on an empty pool makes a new message that is already allocated and has the pool's version.
TEST(NativePassThruTxMsgPool, RentsFirstInFirstOut) {
  NativePassThruTxMsgPool pool(J2534Version::v500);
  auto first = pool.Rent();
  auto second = pool.Rent();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first.get(), second.get());
  EXPECT_TRUE(first->IsAllocated());
  EXPECT_EQ(first->Version, J2534Version::v500);
  EXPECT_EQ(pool.IdleCount(), 0u);

  NativePassThruTxMsg* const returnedFirst = first.get();
  NativePassThruTxMsg* const returnedSecond = second.get();
  const Platform::NativeAddress block = first->Pointer();
  pool.Return(std::move(first));
  pool.Return(std::move(second));
  // Returning nullptr is ignored, so the idle count stays at the two real messages.
  pool.Return(nullptr);
  EXPECT_EQ(pool.IdleCount(), 2u);

  // Idle messages come back in the order they were returned, with their blocks kept rather than
  // allocated again.
  auto again = pool.Rent();
  EXPECT_EQ(again.get(), returnedFirst);
  EXPECT_EQ(again->Pointer(), block);  // the same block, not allocated again
  // The message rented here is dropped at the end of the statement instead of returned. The pool
  // does not track messages that are out on loan.
  EXPECT_EQ(pool.Rent().get(), returnedSecond);
  pool.Return(std::move(again));
}

// The first two rounds reuse one message. The three rentals that follow need two new ones, which
// all end up idle.
TEST(NativePassThruTxMsgPool, DisposeAllEmptiesThePoolAndItCanRentAgain) {
  NativePassThruTxMsgPool pool(J2534Version::v404);
  pool.Return(pool.Rent());
  pool.Return(pool.Rent());
  std::vector<std::unique_ptr<NativePassThruTxMsg>> rented;
  for (int i = 0; i < 3; ++i) rented.push_back(pool.Rent());
  for (auto& message : rented) pool.Return(std::move(message));
  EXPECT_EQ(pool.IdleCount(), 3u);
  // DisposeAll clears the idle messages but leaves the pool usable. A later Rent makes a fresh
  // allocated v404 message of 4152 bytes.
  pool.DisposeAll();
  EXPECT_EQ(pool.IdleCount(), 0u);

  auto fresh = pool.Rent();
  EXPECT_TRUE(fresh->IsAllocated());
  EXPECT_EQ(fresh->GetNativeSize(), 4152);
  pool.Return(std::move(fresh));
  pool.Dispose();
  EXPECT_EQ(pool.IdleCount(), 0u);
  EXPECT_TRUE(pool.IsDisposed());
}

// The v404 area is 25 transmit-sized blocks: 25 × 4152 = 103800 bytes, and the first Prepare
// zero-fills it.
TEST(NativeReceiveBuffer, Version404Area) {
  NativeReceiveBuffer area(J2534Version::v404);
  EXPECT_EQ(area.GetNativeSize(), 103800);
  const Platform::NativeAddress block = area.Prepare();
  ASSERT_NE(block, 0u);
  EXPECT_EQ(Bytes(area), std::vector<uint8_t>(103800, 0));

  // What the library left stays: a second Prepare neither clears nor sets up again.
  Platform::WriteUInt32(block, 4152 * 24 + 16, 7);
  EXPECT_EQ(area.Prepare(), block);
  EXPECT_EQ(U32(block, 4152 * 24 + 16), 7u);
}

// The v500 area holds 25 headers of 36 bytes (900 bytes) and then 25 data areas of 1024 bytes: 900
// + 25600 = 26500.
TEST(NativeReceiveBuffer, Version500AreaPointsEachHeaderAtItsDataArea) {
  NativeReceiveBuffer area(J2534Version::v500);
  EXPECT_EQ(area.GetNativeSize(), 26500);
  const Platform::NativeAddress block = area.Prepare();
  ASSERT_NE(block, 0u);
  EXPECT_EQ(area.DataArea(), block + 900);
  // Prepare points each header's DataBuffer at its own 1024-byte slot and sets DataBufferSize to
  // 1024. All other header words stay zero.
  for (int32_t n = 0; n < 25; ++n) {
    EXPECT_EQ(U32(block, 36 * n + 28), Word(block + 900 + 1024 * static_cast<uint32_t>(n))) << n;
    EXPECT_EQ(U32(block, 36 * n + 32), 1024u) << n;
    for (int32_t offset = 0; offset < 28; offset += 4) EXPECT_EQ(U32(block, 36 * n + offset), 0u) << n;
  }
  // For the last header, 1024 × 24 = 24576, so its DataBuffer points 1024 bytes before the end of
  // the area.
  EXPECT_EQ(U32(block, 36 * 24 + 28), Word(block + 900 + 24576));
  EXPECT_EQ(Bytes(area.DataArea(), 25 * 1024), std::vector<uint8_t>(25 * 1024, 0));

  // Clearing header 3's DataBuffer and calling Prepare again shows that Prepare does not restore
  // the pointers once the area exists.
  Platform::WriteUInt32(block, 36 * 3 + 28, 0);
  EXPECT_EQ(area.Prepare(), block);
  EXPECT_EQ(U32(block, 36 * 3 + 28), 0u);
}

// Message 24 sits at 4152 × 24 from the block start, and its data at offset 24 within it. Six
// bytes are copied but DataSize is 5, so decoding takes only the first five.
TEST(NativeReceiveBuffer, DecodesVersion404Messages) {
  NativeReceiveBuffer area(J2534Version::v404);
  const Platform::NativeAddress block = area.Prepare();
  const Platform::NativeAddress last = block + 4152 * 24;
  Platform::WriteUInt32(last, 0, 6);  // ISO15765
  Platform::WriteUInt32(last, 4, 0x00000009);
  Platform::WriteUInt32(last, 8, 0x00000040);
  Platform::WriteUInt32(last, 12, 0xFFFFFFF0);
  Platform::WriteUInt32(last, 16, 5);
  Platform::WriteUInt32(last, 20, 4);
  std::memcpy(Platform::ToPointer(last + 24), Hex("00 00 07 E8 62 AA").data(), 6);

  const PassThruRxMessage message = area.GetMessage(24);
  EXPECT_EQ(message.ProtocolId, ProtocolID::ISO15765);
  EXPECT_EQ(static_cast<uint32_t>(message.RxStatus), 9u);
  EXPECT_EQ(static_cast<uint32_t>(message.TxFlags), 0x40u);
  EXPECT_EQ(message.Timestamp, 0xFFFFFFF0u);
  EXPECT_EQ(message.ExtraDataIndex, 4);
  EXPECT_EQ(ToHex(message.Data), "00 00 07 E8 62");  // DataSize bytes only

  // An unknown protocol value passes through unchanged. Message 0 still has DataSize 0, so its
  // data decodes as empty.
  Platform::WriteUInt32(block, 0, 0x8005);
  const PassThruRxMessage empty = area.GetMessage(0);
  EXPECT_TRUE(empty.Data.empty());
  EXPECT_EQ(static_cast<int32_t>(empty.ProtocolId), 0x8005);

  // 4128, the size of a v404 data area, is the largest length accepted. One more raises an error
  // that names the length.
  Platform::WriteUInt32(block, 16, 4128);
  EXPECT_EQ(area.GetMessage(0).Data.size(), 4128u);
  Platform::WriteUInt32(block, 16, 4129);
  ExpectError<Exception>([&] { area.GetMessage(0); }, "An invalid data length of 4129 was received");
}

// Header 24 is at 36 × 24. Its data is read from slot 24 of the data area, at 900 + 1024 × 24,
// wherever the header's DataBuffer field points.
TEST(NativeReceiveBuffer, DecodesVersion500MessagesFromTheirOwnDataArea) {
  NativeReceiveBuffer area(J2534Version::v500);
  const Platform::NativeAddress block = area.Prepare();
  const Platform::NativeAddress header = block + 36 * 24;
  const Platform::NativeAddress data = block + 900 + 1024 * 24;
  Platform::WriteUInt32(header, 0, 0x200);
  Platform::WriteUInt32(header, 4, 0x12345678);  // MsgHandle, not decoded
  Platform::WriteUInt32(header, 8, 0x00000100);
  Platform::WriteUInt32(header, 12, 0x00000040);
  Platform::WriteUInt32(header, 16, 123456);
  Platform::WriteUInt32(header, 20, 3);
  Platform::WriteUInt32(header, 24, 3);
  // This pointer names slot 0, yet the decoded data below comes from slot 24.
  Platform::WriteUInt32(header, 28, Word(block + 900));  // a DataBuffer the library moved is ignored
  std::memcpy(Platform::ToPointer(data), Hex("7F 22 78").data(), 3);

  const PassThruRxMessage message = area.GetMessage(24);
  EXPECT_EQ(message.ProtocolId, ProtocolID::ISO15765);
  EXPECT_EQ(static_cast<uint32_t>(message.RxStatus), 0x100u);
  EXPECT_EQ(static_cast<uint32_t>(message.TxFlags), 0x40u);
  EXPECT_EQ(message.Timestamp, 123456u);
  EXPECT_EQ(message.ExtraDataIndex, 3);
  EXPECT_EQ(ToHex(message.Data), "7F 22 78");

  // 1024, the slot size, is the largest length accepted. The length is read as a signed value, so
  // 0xFFFFFFFF is reported as -1.
  Platform::WriteUInt32(header, 20, 1024);
  EXPECT_EQ(area.GetMessage(24).Data.size(), 1024u);
  Platform::WriteUInt32(header, 20, 1025);
  ExpectError<Exception>([&] { area.GetMessage(24); }, "An invalid data length of 1025 was received");
  Platform::WriteUInt32(header, 20, 0xFFFFFFFF);
  ExpectError<Exception>([&] { area.GetMessage(24); }, "An invalid data length of -1 was received");
  // Header 0 was never written, so its DataSize is 0 and it decodes as empty.
  EXPECT_TRUE(area.GetMessage(0).Data.empty());
}

// Message numbers run from 0 to 24. GetMessage is refused before Prepare and again after Dispose
// releases the area.
TEST(NativeReceiveBuffer, RefusesMissingAreaAndMessageNumbersOutOfRange) {
  for (J2534Version version : {J2534Version::v404, J2534Version::v500}) {
    NativeReceiveBuffer area(version);
    ExpectError<InvalidOperationException>([&] { area.GetMessage(0); },
                                           "The native receive buffer has not been allocated");
    area.Prepare();
    for (int32_t number : {-1, 25, INT32_MIN}) {
      ExpectError<ArgumentException>([&] { area.GetMessage(number); }, "messageNumber");
    }
    area.Dispose();
    ExpectError<InvalidOperationException>([&] { area.GetMessage(0); },
                                           "The native receive buffer has not been allocated");
  }
}

}  // namespace
}  // namespace Velmar::J2534::Native
