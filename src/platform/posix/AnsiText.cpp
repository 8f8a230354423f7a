// ANSI texts on POSIX systems: the narrow encoding is UTF-8, so the system's texts pass
// unchanged. Vendor libraries are mostly written for Windows, though, and hand over texts in its
// ANSI code page: a text that is not valid UTF-8 is read as Windows-1252, so that no invalid
// UTF-8 leaves the proxy.
#include "platform/AnsiText.h"

#include <cstdint>

#include "platform/SingleByteEncoding.h"

namespace Velmar::Platform {
namespace {

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    size_t length = 0;
    uint8_t low = 0x80;  // the range of the second byte, which rules out overlong forms,
    uint8_t high = 0xBF;  // surrogates and code points above U+10FFFF
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    const auto second = static_cast<uint8_t>(bytes[i + 1]);
    if (second < low || second > high) return false;
    for (size_t k = 2; k < length; ++k) {
      if ((static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Every character of a single-byte table lies below U+10000.
void AppendUtf8(std::string& text, int32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string ToAnsi(std::string_view text) { return std::string(text); }

std::string FromAnsi(std::string_view bytes) {
  if (IsUtf8(bytes)) return std::string(bytes);
  const SingleByteEncoding::Table& table = SingleByteEncoding::Windows1252();
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char byte : bytes) AppendUtf8(text, table[static_cast<uint8_t>(byte)]);
  return text;
}

}  // namespace Velmar::Platform
