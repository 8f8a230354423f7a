// Native blocks on POSIX systems: the C heap.
#include "platform/NativeMemory.h"

#include <cstdlib>

namespace Velmar::Platform {

NativeAddress AllocateBlock(size_t size) noexcept {
  if (size == 0) return 0;
  return ToAddress(std::malloc(size));
}

void FreeBlock(NativeAddress block) noexcept { std::free(ToPointer(block)); }

}  // namespace Velmar::Platform
