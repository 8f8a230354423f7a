// The tables this file knows: both agree with ISO-8859-1 (Unicode's first 256 characters) except
// for the bytes listed here. Other code pages come from the system, where it has them.
#include "platform/SingleByteEncoding.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace Velmar::Platform {
namespace {

constexpr SingleByteEncoding::Table Latin1() {
  SingleByteEncoding::Table table{};
  for (int32_t byte = 0; byte < 256; ++byte) table[static_cast<size_t>(byte)] = byte;
  return table;
}

// Windows-1252 from 0x80 to 0x9F; the undefined bytes keep their own value.
constexpr int32_t kWindows1252Row8and9[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

constexpr SingleByteEncoding::Table BuildWindows1252() {
  SingleByteEncoding::Table table = Latin1();
  for (size_t i = 0; i < 32; ++i) table[0x80 + i] = kWindows1252Row8and9[i];
  return table;
}

// The eight bytes where ISO-8859-15 differs from ISO-8859-1.
constexpr std::pair<uint8_t, int32_t> kIso8859_15Changes[] = {
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
};

constexpr SingleByteEncoding::Table BuildIso8859_15() {
  SingleByteEncoding::Table table = Latin1();
  for (const auto& [byte, character] : kIso8859_15Changes) table[byte] = character;
  return table;
}

bool SameName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool AnyName(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view known) { return SameName(name, known); });
}

}  // namespace

const SingleByteEncoding::Table& SingleByteEncoding::Windows1252() {
  static constexpr Table table = BuildWindows1252();
  return table;
}

const SingleByteEncoding::Table& SingleByteEncoding::Iso8859_15() {
  static constexpr Table table = BuildIso8859_15();
  return table;
}

std::optional<SingleByteEncoding::Table> SingleByteEncoding::ByName(std::string_view name) {
  if (AnyName(name, {"windows-1252", "cp1252", "cswindows1252"})) return Windows1252();
  if (AnyName(name, {"ISO-8859-15", "ISO_8859-15", "latin-9", "latin9", "csISO885915"})) return Iso8859_15();
  return FromSystem(name);
}

}  // namespace Velmar::Platform
