/*
 * Appends two upper-case digits per byte, high nibble first: byte 0x3C becomes "3C". An empty span
 * leaves the text unchanged.
 */
#include "j2534/HexFormat.h"

namespace Velmar::J2534 {

void HexFormat::AppendHex(std::string& text, std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const size_t start = text.size();
  text.resize(start + bytes.size() * 2);
  char* out = text.data() + start;
  for (uint8_t b : bytes) {
    *out++ = kDigits[b >> 4];
    *out++ = kDigits[b & 0x0F];
  }
}

}  // namespace Velmar::J2534
