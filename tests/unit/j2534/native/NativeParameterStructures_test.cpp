// SCONFIG_LIST, SBYTE_ARRAY and the 05.00 structures (ISO15765_CHANNEL_DESCRIPTOR, SDEVICE,
// RESOURCE_STRUCT, SCHANNELSET): sizes, layouts, pointer fields, read-backs and refusals.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "HexBytes.h"
#include "NativeTestBlocks.h"
#include "j2534/Exception.h"
#include "j2534/native/NativeISO15765ChannelDescriptorv5.h"
#include "j2534/native/NativePassThruConfigList.h"
#include "j2534/native/NativePassThruDevicev5.h"
#include "j2534/native/NativeResourceStructv5.h"
#include "j2534/native/NativeSByteArray.h"
#include "j2534/native/NativeSChannelSetv5.h"
#include "platform/AnsiText.h"

namespace Velmar::J2534::Native {
namespace {

using namespace Testing;
using TestSupport::Hex;
using TestSupport::ToHex;

// The block is an 8-byte header (count at 0, a pointer at 4 to the list at 8) plus one 8-byte
// entry per id: 8 + 3 × 8 = 32. Each entry holds the parameter id, then its value, which starts at
// zero.
TEST(NativePassThruConfigList, ReadingListFromIds) {
  const std::vector<ConfigParameter> ids = {ConfigParameter::DATA_RATE, ConfigParameter::LOOPBACK,
                                            ConfigParameter::J1962_PINS};
  NativePassThruConfigList list(&ids);
  EXPECT_EQ(list.GetNativeSize(), 32);
  AllocateMarked(list);
  list.WriteToNative();
  const Platform::NativeAddress block = list.Pointer();
  EXPECT_EQ(U32(block, 0), 3u);
  EXPECT_EQ(U32(block, 4), Word(block + 8));
  EXPECT_EQ(list.DataPointer(), block + 8);
  EXPECT_EQ(ToHex(Bytes(block + 8, 24)), "01 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 01 80 00 00 00 00 00 00");

  // The library answers GET_CONFIG in place; NumOfParams in the block is not what counts.
  Platform::WriteUInt32(block, 12, 500000);
  // The values sit at entry offset + 4, that is 12, 20 and 28. 0x030B is 779 in decimal.
  Platform::WriteUInt32(block, 20, 1);
  Platform::WriteUInt32(block, 28, 0x030B);
  // Overwriting the count with 99 shows that ReadFromNative uses the list's own size of three, not
  // the count in the block.
  Platform::WriteUInt32(block, 0, 99);
  list.ReadFromNative();
  ASSERT_EQ(list.Parameters().size(), 3u);
  EXPECT_EQ(list.Parameters()[0].ToString(), "DATA_RATE:500000");
  EXPECT_EQ(list.Parameters()[1].ToString(), "LOOPBACK:1");
  EXPECT_EQ(list.Parameters()[2].ToString(), "J1962_PINS:779");
}

// Built from records, the list keeps a pointer to the caller's vector instead of a copy. The
// written entries hold the given values: 10400 is 0x28A0, stored little-endian as A0 28.
TEST(NativePassThruConfigList, SettingListSharesTheCallersRecords) {
  std::vector<PassThruConfig> records = {{ConfigParameter::LOOPBACK, 1}, {ConfigParameter::DATA_RATE, 10400}};
  NativePassThruConfigList list(&records);
  AllocateMarked(list);
  list.WriteToNative();
  EXPECT_EQ(ToHex(Bytes(list.Pointer() + 8, 16)), "03 00 00 00 01 00 00 00 01 00 00 00 A0 28 00 00");
  EXPECT_EQ(U32(list.Pointer(), 0), 2u);

  // Setting the first value to 0 in the block and reading back changes the caller's record itself.
  Platform::WriteUInt32(list.Pointer(), 12, 0);
  list.ReadFromNative();
  EXPECT_EQ(records[0].Value, 0);  // the caller's own record changed
  EXPECT_EQ(&list.Parameters(), &records);
}

// With no entries, the pointer field names the first byte after the 8-byte header, and
// ReadFromNative has nothing to read.
TEST(NativePassThruConfigList, EmptyListIsItsHeaderAlone) {
  const std::vector<ConfigParameter> none;
  NativePassThruConfigList list(&none);
  EXPECT_EQ(list.GetNativeSize(), 8);
  AllocateMarked(list);
  list.WriteToNative();
  EXPECT_EQ(U32(list.Pointer(), 0), 0u);
  EXPECT_EQ(U32(list.Pointer(), 4), Word(list.Pointer() + 8));  // just past the block
  list.ReadFromNative();
}

// Each constructor form refuses a null vector under its own argument name. Write and read both
// need an allocated block first.
TEST(NativePassThruConfigList, Refusals) {
  ExpectParam<ArgumentNullException>(
      [] { NativePassThruConfigList list(static_cast<const std::vector<ConfigParameter>*>(nullptr)); },
      "configParameters");
  ExpectParam<ArgumentNullException>(
      [] { NativePassThruConfigList list(static_cast<std::vector<PassThruConfig>*>(nullptr)); }, "parameters");
  const std::vector<ConfigParameter> ids = {ConfigParameter::DATA_RATE};
  NativePassThruConfigList list(&ids);
  const char* const message = "PassThruConfig message memory has not been allocated";
  ExpectError<InvalidOperationException>([&] { list.WriteToNative(); }, message);
  ExpectError<InvalidOperationException>([&] { list.ReadFromNative(); }, message);
}

// The block is an 8-byte header plus the requested bytes (8 + 2 = 10). The count at 0 is the
// allocated size, and the pointer at 4 names offset 8.
TEST(NativeSByteArray, HeaderCountsTheAllocatedBytes) {
  NativeSByteArray output(2);
  EXPECT_EQ(output.GetNativeSize(), 10);
  output.Allocate(true);
  output.Write();
  EXPECT_EQ(Bytes(output.Pointer(), 4), Hex("02 00 00 00"));
  EXPECT_EQ(U32(output.Pointer(), 4), Word(output.Pointer() + 8));
  EXPECT_EQ(output.DataPointer(), output.Pointer() + 8);
  EXPECT_EQ(ToHex(Bytes(output.Pointer() + 8, 2)), "00 00");

  NativeSByteArray input(2);
  input.Allocate(true);
  // A one-byte Write still sets the count to 2, the allocated size, not the length of the data.
  input.Write(Hex("33"));
  EXPECT_EQ(U32(input.Pointer(), 0), 2u);
  EXPECT_EQ(ToHex(Bytes(input.Pointer() + 8, 2)), "33 00");

  // The library writes the key bytes and may change NumOfBytes; the own count decides.
  Platform::WriteUInt32(output.Pointer(), 0, 1);
  std::memcpy(Platform::ToPointer(output.DataPointer()), Hex("94 08").data(), 2);
  EXPECT_EQ(ToHex(output.ToArray()), "94 08");
  // ToArray returns the two allocated bytes, whatever count the block holds: both 1 and 500 give
  // two bytes.
  Platform::WriteUInt32(output.Pointer(), 0, 500);
  EXPECT_EQ(output.ToArray().size(), 2u);
}

// A count of 0 or -1 is refused at construction. Three bytes into a two-byte array are refused
// before anything is written, so the marked block is left intact.
TEST(NativeSByteArray, Refusals) {
  for (int32_t count : {0, -1}) {
    ExpectParam<ArgumentOutOfRangeException>([&] { NativeSByteArray array(count); }, "numberOfBytes");
  }
  NativeSByteArray array(2);
  ExpectError<InvalidOperationException>([&] { array.Write(Hex("01")); }, "SByteArray memory has not been allocated");
  ExpectError<InvalidOperationException>([&] { array.ToArray(); }, "SByteArray memory has not been allocated");
  AllocateMarked(array);
  ExpectError<InvalidOperationException>([&] { array.Write(Hex("01 02 03")); },
                                         "SByteArray data length cannot exceed allocated size.");
  EXPECT_TRUE(AllMarked(array.Pointer(), 0, 10));
}

// Two 32-bit flag words (0x40, then 0x140, in constructor order) are followed by two 5-byte
// addresses packed back to back: 4 + 4 + 5 + 5 = 18.
TEST(NativeISO15765ChannelDescriptorv5, EighteenBytesWithoutPadding) {
  NativeISO15765ChannelDescriptorv5 descriptor;
  EXPECT_EQ(descriptor.GetNativeSize(), 18);
  AllocateMarked(descriptor);
  descriptor.Write(ISO15765ChannelDescriptor(0x40, 0x00000140, Hex("00 00 07 E0 01"), Hex("00 00 07 E8 02")));
  EXPECT_EQ(ToHex(Bytes(descriptor)), "40 00 00 00 40 01 00 00 00 00 07 E0 01 00 00 07 E8 02");
}

TEST(NativeISO15765ChannelDescriptorv5, Refusals) {
  NativeISO15765ChannelDescriptorv5 descriptor;
  const ISO15765ChannelDescriptor good(0, 0, Hex("01 02 03 04 05"), Hex("06 07 08 09 0A"));
  ExpectError<InvalidOperationException>([&] { descriptor.Write(good); },
                                         "ISO15765ChannelDescriptor memory has not been allocated");
  AllocateMarked(descriptor);
  // Each address must be exactly five bytes, so four, six and none are all refused. The marker
  // check after the loop shows nothing was written.
  for (const char* local : {"01 02 03 04", "01 02 03 04 05 06", ""}) {
    ISO15765ChannelDescriptor bad = good;
    bad.LocalAddress = Hex(local);
    ExpectError<ArgumentException>([&] { descriptor.Write(bad); }, "LocalAddress");
  }
  ISO15765ChannelDescriptor bad = good;
  bad.RemoteAddress = Hex("01 02 03 04");
  ExpectError<ArgumentException>([&] { descriptor.Write(bad); }, "RemoteAddress");
  EXPECT_TRUE(AllMarked(descriptor.Pointer(), 0, 18));
}

// The block is an 80-byte name field plus six 32-bit words at 80 to 100: 80 + 24 = 104. DeviceName
// stays empty-optional until the first read.
TEST(NativePassThruDevicev5, ReadsTheDeviceFields) {
  NativePassThruDevicev5 device;
  EXPECT_EQ(device.GetNativeSize(), 104);
  EXPECT_EQ(device.DeviceName, std::nullopt);
  ExpectError<InvalidOperationException>([&] { device.ReadFromNative(); }, "SDevice memory has not been allocated");
  ExpectError<InvalidOperationException>([&] { device.NativeDeviceName(); }, "SDevice memory has not been allocated");

  device.Allocate(true);
  device.ReadFromNative();
  EXPECT_EQ(device.DeviceName, std::string());  // a zero first byte: the empty name

  const Platform::NativeAddress block = device.Pointer();
  // The name ends at its first zero byte, so the "stale" bytes after it are not read.
  std::memcpy(Platform::ToPointer(block), "VCI 2\0stale", 11);
  for (int32_t i = 0; i < 6; ++i) Platform::WriteUInt32(block, 80 + 4 * i, 0x100u + static_cast<uint32_t>(i));
  device.ReadFromNative();
  EXPECT_EQ(device.DeviceName, "VCI 2");
  EXPECT_EQ(device.DeviceAvailable, 0x100u);
  EXPECT_EQ(device.DeviceDLLFWStatus, 0x101u);
  EXPECT_EQ(device.DeviceConnectMedia, 0x102u);
  EXPECT_EQ(device.DeviceConnectSpeed, 0x103u);
  EXPECT_EQ(device.DeviceSignalQuality, 0x104u);
  EXPECT_EQ(device.DeviceSignalStrength, 0x105u);
}

// A name that fills all 80 bytes without a zero stops at the field's end and does not run into the
// word at 80.
TEST(NativePassThruDevicev5, NameWithoutZeroEndsAtItsField) {
  NativePassThruDevicev5 device;
  device.Allocate(true);
  std::memset(Platform::ToPointer(device.Pointer()), 'N', 80);
  Platform::WriteUInt32(device.Pointer(), 80, 0x41414141);  // "AAAA" right behind the name field
  device.ReadFromNative();
  EXPECT_EQ(device.DeviceName, std::string(80, 'N'));
  EXPECT_EQ(device.NativeDeviceName(), std::string(80, 'N'));

  // The name to hand back to the library keeps its bytes; the text is UTF-8.
  std::memcpy(Platform::ToPointer(device.Pointer()), "Ger\xE4t", 6);
  EXPECT_EQ(device.NativeDeviceName(), "Ger\xE4t");
  device.ReadFromNative();
  EXPECT_EQ(device.DeviceName, Platform::FromAnsi("Ger\xE4t"));
}

// The block is Connector at 0, the count at 4, a pointer at 8 to the list, and the list at 12 with
// four bytes per resource: 12 + 2 × 4 = 20. ToStruct writes the block and returns the same header
// by value, pointer included.
TEST(NativeResourceStructv5, LayoutAndByValueForm) {
  NativeResourceStructv5 pins(2);
  EXPECT_EQ(pins.GetNativeSize(), 20);
  AllocateMarked(pins);
  const std::array<uint32_t, 2> resources = {6, 14};
  const NativeResourceStructv5::Struct value = pins.ToStruct(1, resources);
  const Platform::NativeAddress block = pins.Pointer();
  EXPECT_EQ(ToHex(Bytes(block, 8)), "01 00 00 00 02 00 00 00");
  EXPECT_EQ(U32(block, 8), Word(block + 12));
  EXPECT_EQ(ToHex(Bytes(block + 12, 8)), "06 00 00 00 0E 00 00 00");
  EXPECT_EQ(value.Connector, 1u);
  EXPECT_EQ(value.NumOfResources, 2u);
  EXPECT_EQ(value.ResourceListPtr, Word(block + 12));
  EXPECT_EQ(pins.ListPointer(), block + 12);

  // With one resource the block shrinks to 12 + 4 = 16 bytes.
  NativeResourceStructv5 one(1);
  EXPECT_EQ(one.GetNativeSize(), 16);
  AllocateMarked(one);
  const std::array<uint32_t, 1> pin16 = {16};
  one.Write(1, pin16);
  EXPECT_EQ(ToHex(Bytes(one.Pointer() + 12, 4)), "10 00 00 00");
}

TEST(NativeResourceStructv5, Refusals) {
  // Counts below 1 are refused by argument name. 3 is refused as too many, so two resources are
  // the most accepted.
  ExpectError<ArgumentException>([] { NativeResourceStructv5 s(0); }, "resourceListSize");
  ExpectError<ArgumentException>([] { NativeResourceStructv5 s(-1); }, "resourceListSize");
  ExpectError<ArgumentException>([] { NativeResourceStructv5 s(3); },
                                 "ResourceStruct number of resources exceeds the maximum value.");
  NativeResourceStructv5 pins(2);
  const std::array<uint32_t, 2> two = {6, 14};
  ExpectError<InvalidOperationException>([&] { pins.Write(1, two); }, "ResourceStruct memory has not been allocated");
  AllocateMarked(pins);
  const std::array<uint32_t, 1> one = {6};
  // The list passed in must have exactly the constructed count, and a mismatch writes nothing.
  ExpectError<InvalidOperationException>([&] { pins.ToStruct(1, one); },
                                         "Resource list size does not match expected size");
  EXPECT_TRUE(AllMarked(pins.Pointer(), 0, 20));
}

// The block is a count at 0, the first argument of Write at 4, a pointer at 8 and four bytes per
// channel id from 12: 12 + 3 × 4 = 24.
TEST(NativeSChannelSetv5, Layout) {
  NativeSChannelSetv5 set(3);
  EXPECT_EQ(set.GetNativeSize(), 24);
  AllocateMarked(set);
  const std::array<uint32_t, 3> ids = {0x10, 0x20, 0x30};
  set.Write(2, ids);
  const Platform::NativeAddress block = set.Pointer();
  EXPECT_EQ(ToHex(Bytes(block, 8)), "03 00 00 00 02 00 00 00");
  EXPECT_EQ(U32(block, 8), Word(block + 12));
  EXPECT_EQ(ToHex(Bytes(block + 12, 12)), "10 00 00 00 20 00 00 00 30 00 00 00");
}

// TryReadChannels copies as many ids as the block's count names into the buffer, then narrows the
// span to that count.
TEST(NativeSChannelSetv5, ReadsTheReadyChannels) {
  NativeSChannelSetv5 set(3);
  set.Allocate(false);
  const std::array<uint32_t, 3> ids = {0x10, 0x20, 0x30};
  set.Write(1, ids);
  const Platform::NativeAddress block = set.Pointer();

  // PassThruSelect puts the ready channels first and rewrites the count.
  Platform::WriteUInt32(block, 0, 2);
  Platform::WriteUInt32(block, 12, 0x30);
  Platform::WriteUInt32(block, 16, 0x10);
  std::array<uint32_t, 5> storage = {1, 2, 3};
  std::span<uint32_t> buffer(storage.data(), 3);
  const auto contents = [&buffer] { return std::vector<uint32_t>(buffer.begin(), buffer.end()); };
  EXPECT_TRUE(set.TryReadChannels(buffer, true));
  EXPECT_EQ(contents(), (std::vector<uint32_t>{0x30, 0x10}));

  // A count of 0 or 0xFFFFFFFF returns false. The second argument decides what happens to the
  // buffer: true leaves it untouched, false empties the span.
  for (uint32_t none : {0u, 0xFFFFFFFFu}) {
    Platform::WriteUInt32(block, 0, none);
    storage = {1, 2, 3};
    buffer = std::span<uint32_t>(storage.data(), 3);
    EXPECT_FALSE(set.TryReadChannels(buffer, true));
    EXPECT_EQ(contents(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_FALSE(set.TryReadChannels(buffer, false));
    EXPECT_TRUE(buffer.empty());
  }

  // A count larger than the buffer throws, as does a count of 4 that exceeds the set's three ids.
  // The span keeps its size of 5.
  Platform::WriteUInt32(block, 0, 3);
  buffer = std::span<uint32_t>(storage.data(), 2);
  ExpectError<InvalidOperationException>([&] { set.TryReadChannels(buffer, true); }, "Output channel buffer is too small.");
  // More than the set itself holds is refused as well: nothing past the block is read.
  Platform::WriteUInt32(block, 0, 4);
  buffer = std::span<uint32_t>(storage.data(), 5);
  ExpectError<InvalidOperationException>([&] { set.TryReadChannels(buffer, true); }, "Output channel buffer is too small.");
  EXPECT_EQ(buffer.size(), 5u);
}

// A count below 1 is refused. Writing three ids into a two-channel set is refused, and the 20-byte
// block (12 + 2 × 4) stays marked.
TEST(NativeSChannelSetv5, Refusals) {
  for (int32_t count : {0, -1}) {
    ExpectError<ArgumentException>([&] { NativeSChannelSetv5 set(count); }, "numberOfChannels");
  }
  NativeSChannelSetv5 set(2);
  const std::array<uint32_t, 2> two = {1, 2};
  std::array<uint32_t, 2> storage{};
  std::span<uint32_t> buffer(storage);
  ExpectError<InvalidOperationException>([&] { set.Write(0, two); }, "ChannelSet memory has not been allocated");
  ExpectError<InvalidOperationException>([&] { set.TryReadChannels(buffer, true); },
                                         "ChannelSet memory has not been allocated");
  AllocateMarked(set);
  const std::array<uint32_t, 3> three = {1, 2, 3};
  ExpectError<InvalidOperationException>([&] { set.Write(0, three); },
                                         "Number of channels does not match expected size");
  EXPECT_TRUE(AllMarked(set.Pointer(), 0, 20));
}

// A block size is a signed 32-bit count: a count whose block would be larger is refused where the
// size is computed, so that it can neither wrap to a small block nor overflow.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(NativeBlockSizes, ACountWhoseBlockDoesNotFitIsRefused) {
  // Each case names a constructor call and the block size it must report.
  const struct {
    const char* Label;
    std::function<std::unique_ptr<NativeMemoryObject>()> Make;
    std::optional<int32_t> Size;  // none: refused
  } cases[] = {
      {"byte array, the largest", [] { return std::make_unique<NativeSByteArray>(kMax - 8); }, kMax},
      {"byte array, one more", [] { return std::make_unique<NativeSByteArray>(kMax - 7); }, std::nullopt},
      {"byte array of INT_MAX", [] { return std::make_unique<NativeSByteArray>(kMax); }, std::nullopt},
      {"channel set, the largest", [] { return std::make_unique<NativeSChannelSetv5>((kMax - 12) / 4); }, kMax - 3},
      {"channel set, one more", [] { return std::make_unique<NativeSChannelSetv5>((kMax - 12) / 4 + 1); },
       std::nullopt},
      {"channel set that would wrap to 12 bytes", [] { return std::make_unique<NativeSChannelSetv5>(0x40000000); },
       std::nullopt},
  };
  // For a byte array the size is 8 + count, so kMax - 8 gives exactly kMax and kMax - 7 overflows.
  // For a channel set, (kMax - 12) / 4 = 536870908 gives 12 + 2147483632 = kMax - 3, while one
  // more needs 2147483648. With 0x40000000 channels, the 4-byte product 0x100000000 would wrap to
  // 0 in 32 bits, leaving a 12-byte block.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::unique_ptr<NativeMemoryObject> object = c.Make();
    if (c.Size) {
      EXPECT_EQ(object->GetNativeSize(), *c.Size);
      continue;
    }
    // The refusal happens both when the size is asked for and when Allocate is called. No block is
    // left allocated afterwards.
    EXPECT_THROW(object->GetNativeSize(), OverflowException);
    EXPECT_THROW(object->Allocate(false), OverflowException);
    EXPECT_FALSE(object->IsAllocated());
  }
}

}  // namespace
}  // namespace Velmar::J2534::Native
