// Upper-case hexadecimal rendering of bytes, two digits per byte, no separators.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Velmar::J2534 {

class HexFormat {
 public:
  HexFormat() = delete;
  static void AppendHex(std::string& text, std::span<const uint8_t> bytes);
};

}  // namespace Velmar::J2534
