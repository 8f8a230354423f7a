// Test helpers for byte-exact checks: bytes from a hex text ("FE FF 00") and back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// Parses pairs of hex digits; blanks between them are ignored.
std::vector<uint8_t> Hex(std::string_view text);

// Upper-case pairs separated by single blanks.
std::string ToHex(std::span<const uint8_t> bytes);

// The bytes of a text, without a terminator.
std::vector<uint8_t> Ascii(std::string_view text);

// Appends b to a.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, std::span<const uint8_t> b);

}  // namespace TestSupport
