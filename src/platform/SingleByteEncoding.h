// Single-byte encodings as tables: the Unicode character of each of the 256 byte values. Vendor
// texts on POSIX systems are read with Windows-1252 when they are not UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Velmar::Platform {

class SingleByteEncoding {
 public:
  SingleByteEncoding() = delete;

  // The code point of each byte value; -1 for a byte the encoding does not define.
  using Table = std::array<int32_t, 256>;

  // Windows-1252, the ANSI code page of Western Windows systems. The five bytes it leaves
  // undefined (81, 8D, 8F, 90, 9D) are read as the C1 controls of the same value, as Windows
  // itself reads them.
  static const Table& Windows1252();
};

}  // namespace Velmar::Platform
