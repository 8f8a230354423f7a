/*
 * Turns the filled buffer into text: no block gives none; otherwise NativeCopy reads the ANSI text
 * within Size bytes and converts it.
 */
#include "j2534/native/NativeMemoryString.h"

#include "j2534/native/NativeCopy.h"

namespace Velmar::J2534::Native {

std::optional<std::string> NativeMemoryString::GetString() const {
  if (!IsAllocated()) return std::nullopt;
  return NativeCopy::CopyAnsiTextFromNative(Pointer(), static_cast<size_t>(Size));
}

}  // namespace Velmar::J2534::Native
