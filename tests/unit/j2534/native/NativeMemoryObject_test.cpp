// The native memory family: release exactly once, one block per object, text buffers that never
// read past their size, and the copies into and out of native memory.
#include <gtest/gtest.h>

#include <array>

#include "HexBytes.h"
#include "NativeTestBlocks.h"
#include "j2534/Exception.h"
#include "j2534/native/NativeCopy.h"
#include "j2534/native/NativeMemoryString.h"
#include "j2534/native/NativeReceiveBuffer.h"
#include "platform/AnsiText.h"

namespace Velmar::J2534::Native {
namespace {

using namespace Testing;
using TestSupport::Hex;

// A kind that counts its releases.
class CountingBlock final : public NativeMemoryObject {
 public:
  CountingBlock(int32_t size, int& releases) : size_(size), releases_(releases) {}
  ~CountingBlock() override { Dispose(); }
  int32_t GetNativeSize() const override { return size_; }

 protected:
  void DisposeNative() noexcept override {
    ++releases_;
    NativeMemoryObject::DisposeNative();
  }

 private:
  int32_t size_;
  int& releases_;
};

TEST(NativeMemoryObject, AllocatesOneBlockOnce) {
  int releases = 0;
  CountingBlock block(16, releases);
  EXPECT_FALSE(block.IsAllocated());
  EXPECT_EQ(block.Pointer(), 0u);
  ASSERT_TRUE(block.Allocate(true));
  ASSERT_TRUE(block.IsAllocated());
  EXPECT_EQ(Bytes(block), std::vector<uint8_t>(16, 0));

  const Platform::NativeAddress first = block.Pointer();
  Platform::WriteUInt32(first, 12, 0xDEADBEEF);
  EXPECT_FALSE(block.Allocate(true));
  EXPECT_EQ(block.Pointer(), first);
  EXPECT_EQ(U32(first, 12), 0xDEADBEEFu);
  EXPECT_EQ(releases, 0);
}

TEST(NativeMemoryObject, NoBlockForSizeZeroOrLess) {
  int releases = 0;
  for (int32_t size : {0, -1, INT32_MIN}) {
    CountingBlock block(size, releases);
    EXPECT_FALSE(block.Allocate(true)) << size;
    EXPECT_FALSE(block.IsAllocated()) << size;
  }
}

TEST(NativeMemoryObject, ReleasesExactlyOnce) {
  int releases = 0;
  {
    CountingBlock block(8, releases);
    block.Allocate(false);
    block.Dispose();
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(block.IsDisposed());
    EXPECT_EQ(block.Pointer(), 0u);
    block.Dispose();
    EXPECT_EQ(releases, 1);
  }
  EXPECT_EQ(releases, 1);  // destruction after Dispose releases nothing

  releases = 0;
  { CountingBlock block(8, releases); block.Allocate(false); }
  EXPECT_EQ(releases, 1);  // destroyed without Dispose

  releases = 0;
  {
    CountingBlock block(8, releases);
    block.Dispose();  // no block: nothing to free
    EXPECT_EQ(block.Pointer(), 0u);
  }
  EXPECT_EQ(releases, 1);
}

// After Dispose nothing is released again, so nothing may be taken again either: a new block
// would outlive the object.
TEST(NativeMemoryObject, ADisposedObjectGetsNoNewBlock) {
  int releases = 0;
  for (const bool allocatedBefore : {true, false}) {
    CountingBlock block(8, releases);
    if (allocatedBefore) block.Allocate(false);
    block.Dispose();
    EXPECT_THROW(block.Allocate(true), InvalidOperationException) << allocatedBefore;
    EXPECT_FALSE(block.IsAllocated()) << allocatedBefore;
  }

  NativeReceiveBuffer area(J2534Version::v404);
  area.Prepare();
  area.Dispose();
  EXPECT_THROW(area.Prepare(), InvalidOperationException);
  EXPECT_FALSE(area.IsAllocated());
}

TEST(NativeMemoryObject, StaticAllocationAndZeroing) {
  const Platform::NativeAddress block = NativeMemoryObject::AllocateNative(12, true);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(Bytes(block, 12), std::vector<uint8_t>(12, 0));
  Platform::WriteUInt32(block, 0, 0xFFFFFFFF);
  Platform::WriteUInt32(block, 8, 0xFFFFFFFF);
  NativeMemoryObject::ZeroNative(block, 4);
  NativeMemoryObject::ZeroNative(block, 0);
  EXPECT_EQ(Bytes(block, 12), Hex("00 00 00 00 00 00 00 00 FF FF FF FF"));
  EXPECT_THROW(NativeMemoryObject::ZeroNative(block, -1), ArgumentOutOfRangeException);
  Platform::FreeBlock(block);

  EXPECT_THROW(NativeMemoryObject::AllocateNative(0, true), ArgumentOutOfRangeException);
}

TEST(NativeMemoryString, TextBeforeTheFirstZero) {
  NativeMemoryString text(8);
  EXPECT_EQ(text.GetString(), std::nullopt);
  ASSERT_TRUE(text.Allocate(true));
  EXPECT_EQ(text.GetString(), std::string());  // untouched by the library: empty, not none

  const auto write = [&](std::string_view hex) {
    const auto bytes = Hex(hex);
    std::memcpy(Platform::ToPointer(text.Pointer()), bytes.data(), bytes.size());
  };
  write("31 2E 32 00 41 42 43 00");
  EXPECT_EQ(text.GetString(), "1.2");
  // No zero byte at all: the text ends with the buffer (valgrind shows nothing past it is read).
  write("30 31 32 33 34 35 36 37");
  EXPECT_EQ(text.GetString(), "01234567");
  // The text is in the ANSI code page (on Windows, E9 is "é" and becomes its two UTF-8 bytes).
  write("56 E9 00");
  EXPECT_EQ(text.GetString(), Platform::FromAnsi("V\xE9"));

  text.Dispose();
  EXPECT_EQ(text.GetString(), std::nullopt);
}

TEST(NativeMemoryString, SizeZeroGetsNoBlock) {
  NativeMemoryString text(0);
  EXPECT_FALSE(text.Allocate(true));
  EXPECT_EQ(text.GetNativeSize(), 0);
  EXPECT_EQ(text.GetString(), std::nullopt);
}

TEST(NativeCopy, CopiesBytesAndLittleEndianWords) {
  const Platform::NativeAddress block = NativeMemoryObject::AllocateNative(16, true);
  NativeCopy::CopyBytesToNative(block + 1, Hex("01 02 03"));
  NativeCopy::CopyBytesToNative(block, {});
  const std::array<uint32_t, 3> words = {0x11223344, 0xA0B0C0D0, 1};
  NativeCopy::CopyUInt32sToNative(block + 4, words);
  EXPECT_EQ(Bytes(block, 16), Hex("00 01 02 03 44 33 22 11 D0 C0 B0 A0 01 00 00 00"));

  std::array<uint32_t, 2> back = {0, 0};
  NativeCopy::CopyUInt32sFromNative(block + 8, back);
  EXPECT_EQ(back[0], 0xA0B0C0D0u);
  EXPECT_EQ(back[1], 1u);
  Platform::FreeBlock(block);
}

}  // namespace
}  // namespace Velmar::J2534::Native
