// Native blocks on Windows: fixed local memory, as J2534 libraries expect of their callers.
#include "platform/NativeMemory.h"

#include <windows.h>

namespace Velmar::Platform {

NativeAddress AllocateBlock(size_t size) noexcept {
  if (size == 0) return 0;
  return ToAddress(LocalAlloc(LMEM_FIXED, size));
}

void FreeBlock(NativeAddress block) noexcept {
  if (block != 0) LocalFree(reinterpret_cast<HLOCAL>(block));
}

}  // namespace Velmar::Platform
