// The encodings' tables: both agree with ISO-8859-1 (Unicode's first 256 characters) except for
// the rows listed here.
#include "platform/SingleByteEncoding.h"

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

}  // namespace

const SingleByteEncoding::Table& SingleByteEncoding::Windows1252() {
  static constexpr Table table = BuildWindows1252();
  return table;
}

}  // namespace Velmar::Platform
