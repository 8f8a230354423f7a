/*
 * Builds each integer byte by byte, so the wire form is little-endian on any host. Every array
 * read goes through ReadArrayCount before anything is allocated, so maximum bounds the buffer
 * size.
 */
#include "j2534/StreamEncoding.h"

#include <array>

#include "j2534/Exception.h"

namespace Velmar::J2534 {

void StreamEncoding::WriteInt32(ByteStream& stream, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  // For example, 0x12345678 goes out as 78 56 34 12.
  const std::array<uint8_t, 4> bytes = {
      static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
      static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  stream.Write(bytes);
}

void StreamEncoding::ReadExactly(ByteStream& stream, std::span<uint8_t> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    // A read may return fewer bytes than asked, so the loop continues from done; a read of 0 means
    // the stream has ended.
    const size_t got = stream.Read(buffer.subspan(done));
    if (got == 0) throw EndOfStreamException(std::string(kEndOfStreamMessage));
    done += got;
  }
}

int32_t StreamEncoding::ReadInt32(ByteStream& stream) {
  std::array<uint8_t, 4> bytes;
  ReadExactly(stream, bytes);
  const uint32_t bits = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                        (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return static_cast<int32_t>(bits);
}

void StreamEncoding::WriteString(ByteStream& stream, std::string_view text) {
  WriteBytes(stream, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void StreamEncoding::WriteBytes(ByteStream& stream, std::span<const uint8_t> bytes) {
  WriteInt32(stream, static_cast<int32_t>(bytes.size()));
  // An empty array is written as its count of 0 alone, which ReadBytes returns as no array.
  if (!bytes.empty()) stream.Write(bytes);
}

int32_t StreamEncoding::ReadArrayCount(ByteStream& stream, int32_t maximum) {
  const int32_t count = ReadInt32(stream);
  // The maximum is checked first. A negative count passes that check for any non-negative maximum
  // and then raises OverflowException.
  if (count > maximum) {
    throw Exception("Array size of " + std::to_string(count) + " exceeds max length of " +
                    std::to_string(maximum));
  }
  if (count < 0) throw OverflowException(std::string(kOverflowMessage));
  return count;
}

std::optional<std::vector<uint8_t>> StreamEncoding::ReadBytes(ByteStream& stream, int32_t maximum) {
  const int32_t count = ReadArrayCount(stream, maximum);
  if (count == 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  ReadExactly(stream, bytes);
  return bytes;
}

std::optional<std::vector<int32_t>> StreamEncoding::ReadInt32Array(ByteStream& stream, int32_t maximum) {
  const int32_t count = ReadArrayCount(stream, maximum);
  if (count == 0) return std::nullopt;
  std::vector<int32_t> values(static_cast<size_t>(count));
  // Each integer is read in turn with ReadInt32, so a short stream raises EndOfStreamException
  // partway through.
  for (int32_t& value : values) value = ReadInt32(stream);
  return values;
}

}  // namespace Velmar::J2534
