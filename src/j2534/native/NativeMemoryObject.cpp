/*
 * Each object owns one native block. Allocate asks the derived kind for its size through
 * GetNativeSize and gets the block from AllocateNative; DisposeNative frees it through the
 * platform and clears pointer_. BlockSize gives the list kinds their size, checked against the
 * 32-bit range.
 */
#include "j2534/native/NativeMemoryObject.h"

#include <cstring>
#include <limits>
#include <string>

#include "j2534/Exception.h"

namespace Velmar::J2534::Native {

bool NativeMemoryObject::Allocate(bool zeroFill) {
  // Nothing frees a block taken after Dispose: neither a second Dispose nor the destructor.
  if (IsDisposed()) throw InvalidOperationException("Native memory that has been released cannot be allocated again.");
  // A second Allocate keeps the existing block, so whatever was set up after the first call
  // survives.
  if (pointer_ != 0) return false;
  const int32_t size = GetNativeSize();
  if (size <= 0) return false;
  pointer_ = AllocateNative(size, zeroFill);
  return true;
}

int32_t NativeMemoryObject::BlockSize(int32_t header, int32_t elementSize, int64_t count) {
  // Counts and element sizes are below 2^32, so the product cannot leave 64 bits.
  const int64_t size = int64_t{header} + int64_t{elementSize} * count;
  // Example: header 8, element 8 and count 300000000 give 2400000008, which is above 2147483647,
  // so this throws instead of truncating.
  if (size > std::numeric_limits<int32_t>::max() || size < std::numeric_limits<int32_t>::min()) {
    throw OverflowException(std::string(kOverflowMessage));
  }
  return static_cast<int32_t>(size);
}

Platform::NativeAddress NativeMemoryObject::AllocateNative(int32_t size, bool zeroFill) {
  if (size < 1) throw ArgumentOutOfRangeException("size");
  const Platform::NativeAddress block = Platform::AllocateBlock(static_cast<size_t>(size));
  if (block == 0) throw OutOfMemoryException("Insufficient memory to continue the execution of the program.");
  if (zeroFill) ZeroNative(block, size);
  return block;
}

void NativeMemoryObject::ZeroNative(Platform::NativeAddress block, int32_t count) {
  if (count < 0) throw ArgumentOutOfRangeException("count");
  if (count == 0) return;
  std::memset(Platform::ToPointer(block), 0, static_cast<size_t>(count));
}

void NativeMemoryObject::DisposeNative() noexcept {
  if (pointer_ == 0) return;
  Platform::FreeBlock(pointer_);
  // Resetting to 0 makes IsAllocated false after release.
  pointer_ = 0;
}

}  // namespace Velmar::J2534::Native
