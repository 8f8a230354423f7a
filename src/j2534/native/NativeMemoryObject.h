// A native resource that is one fixed block of native memory, sized by its kind. The kinds lay
// out the J2534 structures handed to the vendor library.
#pragma once

#include <cstdint>

#include "j2534/native/NativeDisposable.h"
#include "platform/NativeMemory.h"

namespace Velmar::J2534::Native {

class NativeMemoryObject : public NativeDisposable {
 public:
  // Address of the block; 0 while the object has none.
  Platform::NativeAddress Pointer() const noexcept { return pointer_; }
  bool IsAllocated() const noexcept { return pointer_ != 0; }

  // Gives the object its block of GetNativeSize bytes, zeroed when asked. False when the object
  // has a block already (left as it is) or its size is 0 or less (it stays without one).
  // Raises InvalidOperationException once the object has been disposed, OverflowException when
  // the kind's size does not fit 32 bits, and OutOfMemoryException when the system has no block.
  bool Allocate(bool zeroFill);

  // The kind's block size in bytes.
  virtual int32_t GetNativeSize() const = 0;

  // One fixed block of size bytes (1 or more, else ArgumentOutOfRangeException("size")); raises
  // OutOfMemoryException when the system has none.
  static Platform::NativeAddress AllocateNative(int32_t size, bool zeroFill);
  // Sets count bytes at block to 0; a negative count is ArgumentOutOfRangeException("count").
  static void ZeroNative(Platform::NativeAddress block, int32_t count);

 protected:
  NativeMemoryObject() = default;

  // The size of a block of a fixed part and count elements: header + elementSize x count bytes.
  // A size beyond the signed 32-bit range raises OverflowException instead of wrapping.
  static int32_t BlockSize(int32_t header, int32_t elementSize, int64_t count);

  // Frees the block, if any.
  void DisposeNative() noexcept override;

 private:
  Platform::NativeAddress pointer_ = 0;
};

}  // namespace Velmar::J2534::Native
