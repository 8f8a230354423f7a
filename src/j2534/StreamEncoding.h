// The one encoding of values on a byte stream: 32-bit little-endian integers, texts and byte
// arrays as a 32-bit count followed by their bytes, integer arrays as a count followed by the
// integers. Stateless; the caller owns the stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "j2534/ByteStream.h"

namespace Velmar::J2534 {

class StreamEncoding {
 public:
  StreamEncoding() = delete;

  static void WriteInt32(ByteStream& stream, int32_t value);
  // Raises EndOfStreamException when the stream ends inside the value.
  static int32_t ReadInt32(ByteStream& stream);

  // An absent or empty text (an absent one is passed as empty) is a count of 0. The text is
  // UTF-8 already.
  static void WriteString(ByteStream& stream, std::string_view text);

  static void WriteBytes(ByteStream& stream, std::span<const uint8_t> bytes);

  // A count of 0 reads back as no array. A count above maximum is a general error
  // ("Array size of N exceeds max length of M"), a negative count an OverflowException.
  static std::optional<std::vector<uint8_t>> ReadBytes(ByteStream& stream, int32_t maximum);
  static std::optional<std::vector<int32_t>> ReadInt32Array(ByteStream& stream, int32_t maximum);

  // Reads exactly buffer.size() bytes, with as many reads as the stream needs, or raises
  // EndOfStreamException.
  static void ReadExactly(ByteStream& stream, std::span<uint8_t> buffer);

 private:
  // Reads an array count and applies the checks shared by both array readers.
  static int32_t ReadArrayCount(ByteStream& stream, int32_t maximum);
};

}  // namespace Velmar::J2534
