// Single-byte encodings as tables: the Unicode character of each of the 256 byte values. The XML
// reader reads documents declared in them, and vendor texts on POSIX systems are read with
// Windows-1252 when they are not UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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
  // ISO-8859-15 (Latin-9): ISO-8859-1 with the euro sign and seven other letters.
  static const Table& Iso8859_15();

  // The encoding of that name, as XML declarations and the IANA registry write it (case does
  // not matter). On every system: Windows-1252 (windows-1252, cp1252, cswindows1252) and
  // ISO-8859-15 (ISO-8859-15, ISO_8859-15, latin-9, latin9, csISO885915). On Windows in addition
  // any other single-byte code page the system has, named windows-N, cpN or IBMN (code page N,
  // N from 100), ISO-8859-N or ISO_8859-N (N from 1 to 16), KOI8-R or KOI8-U. None for any
  // other name, nor for a multi-byte code page.
  static std::optional<Table> ByName(std::string_view name);

 private:
  // The system's own single-byte code pages: on Windows only; none elsewhere.
  static std::optional<Table> FromSystem(std::string_view name);
};

}  // namespace Velmar::Platform
