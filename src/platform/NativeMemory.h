// Native memory: fixed blocks from the operating system that the vendor library reads and
// writes, and 32-bit little-endian fields at byte offsets inside them. An address is the block's
// numeric address; the proxy is a 32-bit process, so it fits the 32-bit address fields of the
// J2534 structures.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Velmar::Platform {

static_assert(sizeof(void*) == 4, "native structures hold 32-bit addresses: build a 32-bit target");
static_assert(std::endian::native == std::endian::little, "native fields are little-endian");

using NativeAddress = std::uintptr_t;

// One fixed block (LocalAlloc(LMEM_FIXED) on Windows, malloc elsewhere); 0 when the system has
// none. A size of 0 is refused with 0.
NativeAddress AllocateBlock(size_t size) noexcept;
// Gives a block back; 0 is ignored.
void FreeBlock(NativeAddress block) noexcept;

inline void* ToPointer(NativeAddress address) noexcept { return reinterpret_cast<void*>(address); }
inline NativeAddress ToAddress(const void* pointer) noexcept { return reinterpret_cast<NativeAddress>(pointer); }

inline void WriteUInt32(NativeAddress address, int32_t offset, uint32_t value) noexcept {
  std::memcpy(reinterpret_cast<uint8_t*>(address) + offset, &value, sizeof value);
}

inline uint32_t ReadUInt32(NativeAddress address, int32_t offset) noexcept {
  uint32_t value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(address) + offset, sizeof value);
  return value;
}

inline void WriteInt32(NativeAddress address, int32_t offset, int32_t value) noexcept {
  WriteUInt32(address, offset, static_cast<uint32_t>(value));
}

inline int32_t ReadInt32(NativeAddress address, int32_t offset) noexcept {
  return static_cast<int32_t>(ReadUInt32(address, offset));
}

}  // namespace Velmar::Platform
