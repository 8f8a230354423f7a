// The byte-stream encodings of integers, texts and arrays, with their failures.
#include <gtest/gtest.h>

#include "HexBytes.h"
#include "j2534/Exception.h"
#include "j2534/MemoryStream.h"
#include "j2534/StreamEncoding.h"

namespace Velmar::J2534 {
namespace {

using TestSupport::Hex;

// A stream that hands out at most one byte per read, as a slow connection may.
class TrickleStream final : public ByteStream {
 public:
  explicit TrickleStream(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
  void Write(std::span<const uint8_t> bytes) override { inner_.Write(bytes); }
  // Read narrows the buffer to its first byte, or to none for an empty buffer, so each call hands
  // out at most one byte; decoding through this stream passes only if the encoding keeps reading
  // until a value is complete.
  size_t Read(std::span<uint8_t> buffer) override { return inner_.Read(buffer.first(std::min<size_t>(1, buffer.size()))); }
  // Lets a test see how many bytes a decode left unconsumed.
  size_t Remaining() const { return inner_.Remaining(); }

 private:
  MemoryStream inner_;
};

// Integers are four bytes, least significant first, in two's complement: 4128 is 0x1020, giving 20
// 10 00 00, and -2 gives FE FF FF FF.
TEST(StreamEncoding, Int32RoundTrip) {
  const std::pair<int32_t, const char*> cases[] = {
      {-2, "FE FF FF FF"}, {4128, "20 10 00 00"}, {-1, "FF FF FF FF"},
      {0, "00 00 00 00"},  {INT32_MIN, "00 00 00 80"}, {0x12345678, "78 56 34 12"},
  };
  for (const auto& [value, hex] : cases) {
    MemoryStream out;
    StreamEncoding::WriteInt32(out, value);
    EXPECT_EQ(out.Bytes(), Hex(hex)) << value;
    TrickleStream in(Hex(hex));
    EXPECT_EQ(StreamEncoding::ReadInt32(in), value) << hex;
  }
}

// The length prefix counts encoded bytes, not characters: "\xC3\xA9" is one character but two
// bytes, so its prefix is 02.
TEST(StreamEncoding, WriteStringCountsUtf8Bytes) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, "00 00 00 00"},
      {std::string(), "00 00 00 00"},
      {std::string("abc"), "03 00 00 00 61 62 63"},
      {std::string("\xC3\xA9"), "02 00 00 00 C3 A9"},
  };
  for (const auto& [text, hex] : cases) {
    MemoryStream out;
    // value_or turns the missing text into an empty one, so none and empty both encode as a bare
    // zero count.
    StreamEncoding::WriteString(out, text.value_or(""));
    EXPECT_EQ(out.Bytes(), Hex(hex)) << hex;
  }
}

TEST(StreamEncoding, WriteBytes) {
  MemoryStream out;
  // An empty array is written as its count alone, with no element bytes after it.
  StreamEncoding::WriteBytes(out, {});
  EXPECT_EQ(out.Bytes(), Hex("00 00 00 00"));
  MemoryStream two;
  StreamEncoding::WriteBytes(two, Hex("01 FF"));
  EXPECT_EQ(two.Bytes(), Hex("02 00 00 00 01 FF"));
}

TEST(StreamEncoding, ReadBytes) {
  MemoryStream zero(Hex("00 00 00 00 AA"));
  // A zero count reads as no value rather than an empty vector, and only the four count bytes are
  // consumed, so AA is left.
  EXPECT_FALSE(StreamEncoding::ReadBytes(zero, 8).has_value());
  EXPECT_EQ(zero.Remaining(), 1u);

  TrickleStream three(Hex("03 00 00 00 0A 0B 0C 0D"));
  // Exactly the counted three bytes are taken, one per read, and 0D stays behind.
  EXPECT_EQ(StreamEncoding::ReadBytes(three, 3), Hex("0A 0B 0C"));
  EXPECT_EQ(three.Remaining(), 1u);
}

TEST(StreamEncoding, ReadInt32Array) {
  MemoryStream in(Hex("02 00 00 00 01 00 00 00 FF FF FF FF"));
  // Count 2, then two four-byte elements: 01 00 00 00 is 1 and FF FF FF FF is -1.
  EXPECT_EQ(StreamEncoding::ReadInt32Array(in, 2), (std::vector<int32_t>{1, -1}));
  MemoryStream none(Hex("00 00 00 00"));
  // As with bytes, a zero count gives no value even when the maximum allows more.
  EXPECT_FALSE(StreamEncoding::ReadInt32Array(none, 10).has_value());
}

TEST(StreamEncoding, ArrayCountAboveMaximumFailsBeforeElements) {
  // 0x1021 is 4129, one above the maximum of 4128 passed below.
  std::vector<uint8_t> bytes = Hex("21 10 00 00");  // 4129
  bytes.resize(bytes.size() + 4129, 0x55);
  MemoryStream in(bytes);
  try {
    StreamEncoding::ReadBytes(in, 4128);
    FAIL() << "no error";
  } catch (const EndOfStreamException&) {
    FAIL() << "wrong kind";
  } catch (const OverflowException&) {
    FAIL() << "wrong kind";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Array size of 4129 exceeds max length of 4128");
    EXPECT_EQ(e.KindName(), "Exception");
  }
  // 4133 bytes went in and 4129 remain, so only the count was read before the check refused it.
  EXPECT_EQ(in.Remaining(), 4129u);

  MemoryStream ints(Hex("09 00 00 00"));
  try {
    StreamEncoding::ReadInt32Array(ints, 8);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Array size of 9 exceeds max length of 8");
  }
}

TEST(StreamEncoding, CountEqualToMaximumIsAccepted) {
  // 0x1020 is 4128, equal to the maximum, which is allowed; afterwards the count and all 4128
  // bytes are consumed.
  std::vector<uint8_t> bytes = Hex("20 10 00 00");
  bytes.resize(bytes.size() + 4128, 0x7E);
  MemoryStream in(bytes);
  const auto read = StreamEncoding::ReadBytes(in, 4128);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), 4128u);
  EXPECT_EQ(in.Remaining(), 0u);
}

TEST(StreamEncoding, NegativeCountIsAnOverflow) {
  // The count is signed: FF FF FF FF is -1, which is refused as an overflow after the four count
  // bytes, leaving the 00.
  MemoryStream bytes(Hex("FF FF FF FF 00"));
  EXPECT_THROW(StreamEncoding::ReadBytes(bytes, 8), OverflowException);
  EXPECT_EQ(bytes.Remaining(), 1u);
  // 00 00 00 80 is INT32_MIN, the most negative count.
  MemoryStream ints(Hex("00 00 00 80"));
  EXPECT_THROW(StreamEncoding::ReadInt32Array(ints, 8), OverflowException);
}

TEST(StreamEncoding, EndOfStreamInsideAValue) {
  MemoryStream three(Hex("01 02 03"));
  // A value cut short still consumes what was there: all three bytes are gone after the failure.
  EXPECT_THROW(StreamEncoding::ReadInt32(three), EndOfStreamException);
  EXPECT_EQ(three.Remaining(), 0u);

  MemoryStream shortBytes(Hex("05 00 00 00 01 02 03 04"));
  // A count of 5 with only four element bytes fails while reading the elements.
  EXPECT_THROW(StreamEncoding::ReadBytes(shortBytes, 8), EndOfStreamException);

  MemoryStream shortInts(Hex("02 00 00 00 01 00 00 00 02"));
  EXPECT_THROW(StreamEncoding::ReadInt32Array(shortInts, 8), EndOfStreamException);

  MemoryStream empty;
  // An empty stream fails while reading the count itself.
  EXPECT_THROW(StreamEncoding::ReadBytes(empty, 8), EndOfStreamException);
}

}  // namespace
}  // namespace Velmar::J2534
