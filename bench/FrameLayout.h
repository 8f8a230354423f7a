// Where the fields of the proxy's frames stand, for the benchmark's lean readers of them (the
// client of the timed round trips and the echo process).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarvik32Bench::FrameLayout {

// Command: start byte, opcode, check word, payload length, payload, end byte.
inline constexpr size_t kCommandOpCode = 1;
inline constexpr size_t kCommandLength = 9;
inline constexpr size_t kCommandHeader = 13;
// Response: start byte, opcode, check word, status, payload length, payload, end byte.
inline constexpr size_t kResponseStatus = 9;
inline constexpr size_t kResponseLength = 13;
inline constexpr size_t kResponseHeader = 17;

// A 32-bit little-endian integer of the wire.
inline int32_t Int32At(const uint8_t* bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                              (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

}  // namespace Tarvik32Bench::FrameLayout
