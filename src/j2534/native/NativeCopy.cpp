#include "j2534/native/NativeCopy.h"

#include <cstring>

namespace Velmar::J2534::Native {

// Native fields are little-endian, as is every target (NativeMemory.h checks it), so the values
// are copied as they lie in memory.

void NativeCopy::CopyBytesToNative(Platform::NativeAddress destination, std::span<const uint8_t> source) noexcept {
  if (source.empty()) return;
  std::memcpy(Platform::ToPointer(destination), source.data(), source.size());
}

void NativeCopy::CopyUInt32sToNative(Platform::NativeAddress destination, std::span<const uint32_t> source) noexcept {
  if (source.empty()) return;
  std::memcpy(Platform::ToPointer(destination), source.data(), source.size_bytes());
}

void NativeCopy::CopyUInt32sFromNative(Platform::NativeAddress source, std::span<uint32_t> destination) noexcept {
  if (destination.empty()) return;
  std::memcpy(destination.data(), Platform::ToPointer(source), destination.size_bytes());
}

}  // namespace Velmar::J2534::Native
