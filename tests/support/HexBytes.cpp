/*
 * Converts between byte vectors and readable hex text for byte-exact test checks, and builds byte
 * vectors from plain text or by joining two of them.
 */
#include "HexBytes.h"

#include <stdexcept>

namespace TestSupport {
namespace {
int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument(std::string("not a hex digit: ") + c);
}
}  // namespace

std::vector<uint8_t> Hex(std::string_view text) {
  std::vector<uint8_t> bytes;
  // high holds the pending first digit of a pair, or -1 when none is pending; blanks are skipped
  // anywhere, so 7 E8 0 also yields 7E 80.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t') continue;
    if (high < 0) {
      high = Digit(c);
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + Digit(c)));
      high = -1;
    }
  }
  // A leftover digit means the text ended in the middle of a pair.
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return bytes;
}

std::string ToHex(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    // High nibble first, then low, so 0x0A gives 0A.
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::vector<uint8_t> Ascii(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Concat(std::vector<uint8_t> a, std::span<const uint8_t> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace TestSupport
