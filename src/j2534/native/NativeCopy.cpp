/*
 * Plain memcpy and memchr copies between the system's spans and strings and native blocks
 * addressed by NativeAddress. The text readers limit their scan to the field's capacity, and only
 * CopyAnsiTextFromNative converts from the ANSI code page.
 */
#include "j2534/native/NativeCopy.h"

#include <cstring>
#include <string_view>

#include "platform/AnsiText.h"

namespace Velmar::J2534::Native {

// Native fields are little-endian, as is every target (NativeMemory.h checks it), so the values
// are copied as they lie in memory.

void NativeCopy::CopyBytesToNative(Platform::NativeAddress destination, std::span<const uint8_t> source) noexcept {
  // An empty span may carry a null data pointer, so memcpy is not reached for it.
  if (source.empty()) return;
  std::memcpy(Platform::ToPointer(destination), source.data(), source.size());
}

void NativeCopy::CopyUInt32sToNative(Platform::NativeAddress destination, std::span<const uint32_t> source) noexcept {
  if (source.empty()) return;
  // The count is size_bytes, not size: three values copy 12 bytes.
  std::memcpy(Platform::ToPointer(destination), source.data(), source.size_bytes());
}

void NativeCopy::CopyUInt32sFromNative(Platform::NativeAddress source, std::span<uint32_t> destination) noexcept {
  if (destination.empty()) return;
  std::memcpy(destination.data(), Platform::ToPointer(source), destination.size_bytes());
}

std::string NativeCopy::CopyAnsiTextFromNative(Platform::NativeAddress source, size_t capacity) {
  const std::string bytes = CopyAnsiBytesFromNative(source, capacity);
  // An empty field skips the code-page conversion.
  if (bytes.empty()) return std::string();
  return Platform::FromAnsi(bytes);
}

std::string NativeCopy::CopyAnsiBytesFromNative(Platform::NativeAddress source, size_t capacity) {
  const auto* text = static_cast<const char*>(Platform::ToPointer(source));
  const void* terminator = std::memchr(text, 0, capacity);
  // Example: with capacity 80 and the zero at byte 5, the length is 5; with no zero within the 80
  // bytes, it is all 80.
  const size_t length = terminator != nullptr ? static_cast<size_t>(static_cast<const char*>(terminator) - text) : capacity;
  return std::string(text, length);
}

}  // namespace Velmar::J2534::Native
