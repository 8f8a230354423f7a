#include "j2534/native/NativeMemoryString.h"

#include <cstring>
#include <string_view>

#include "platform/AnsiText.h"

namespace Velmar::J2534::Native {

std::optional<std::string> NativeMemoryString::GetString() const {
  if (!IsAllocated()) return std::nullopt;
  const auto* bytes = static_cast<const char*>(Platform::ToPointer(Pointer()));
  const size_t size = static_cast<size_t>(Size);
  const void* terminator = std::memchr(bytes, 0, size);
  const size_t length = terminator != nullptr ? static_cast<size_t>(static_cast<const char*>(terminator) - bytes) : size;
  if (length == 0) return std::string();
  return Platform::FromAnsi(std::string_view(bytes, length));
}

}  // namespace Velmar::J2534::Native
