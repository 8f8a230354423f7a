// A text buffer that a J2534 call fills with a NUL-terminated ANSI text (version texts, the last
// error).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "j2534/native/NativeMemoryObject.h"

namespace Velmar::J2534::Native {

class NativeMemoryString final : public NativeMemoryObject {
 public:
  explicit NativeMemoryString(int32_t size) : Size(size) {}
  ~NativeMemoryString() override { Dispose(); }

  // Byte count of the buffer.
  const int32_t Size;

  int32_t GetNativeSize() const override { return Size; }

  // None without a block; otherwise the text before the first zero byte, converted from the ANSI
  // code page. A buffer without a zero byte ends at its last byte: nothing past Size is read.
  std::optional<std::string> GetString() const;
};

}  // namespace Velmar::J2534::Native
