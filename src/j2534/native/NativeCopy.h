// Copies between the system's own storage and native memory. No checks: callers have checked
// the lengths against the block first.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/NativeMemory.h"

namespace Velmar::J2534::Native {

class NativeCopy {
 public:
  NativeCopy() = delete;

  static void CopyBytesToNative(Platform::NativeAddress destination, std::span<const uint8_t> source) noexcept;
  // Each value little-endian, 4 bytes apart.
  static void CopyUInt32sToNative(Platform::NativeAddress destination, std::span<const uint32_t> source) noexcept;
  // Fills all of destination from 4 x its length bytes at source.
  static void CopyUInt32sFromNative(Platform::NativeAddress source, std::span<uint32_t> destination) noexcept;
  // The NUL-terminated ANSI text in a field of capacity bytes, as UTF-8. A field the library
  // filled without a zero byte ends at its last byte: nothing past the field is read.
  static std::string CopyAnsiTextFromNative(Platform::NativeAddress source, size_t capacity);
  // The same text's bytes as they are, unconverted.
  static std::string CopyAnsiBytesFromNative(Platform::NativeAddress source, size_t capacity);
};

}  // namespace Velmar::J2534::Native
