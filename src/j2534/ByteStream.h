// The byte stream that every encoding of the system reads from and writes to: the command and
// response payloads in memory, and the buffered TCP connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Velmar::J2534 {

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Writes all of the bytes (or raises).
  virtual void Write(std::span<const uint8_t> bytes) = 0;

  // Reads up to buffer.size() bytes into the buffer; returns how many, 0 at the end of the stream.
  virtual size_t Read(std::span<uint8_t> buffer) = 0;

  // Hands everything written so far on to its destination. A stream that writes through at once
  // has nothing to do; the buffered connection stream sends its bytes here in one piece.
  virtual void Flush() {}
};

}  // namespace Velmar::J2534
