// Single-byte encodings on Windows: any single-byte code page the system has, read byte by byte
// through the system's own conversion.
#include "platform/SingleByteEncoding.h"

#include <windows.h>

#include <cstdint>

namespace Velmar::Platform {
namespace {

// The number after a prefix (compared without regard to case), or none.
std::optional<UINT> NumberAfter(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 5) return std::nullopt;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = name[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return std::nullopt;
  }
  UINT number = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<UINT>(c - '0');
  }
  return number;
}

// windows-N and cpN are code page N; ISO-8859-N is code page 28590 + N on Windows. The numbers
// below 100 stand for the system's current code pages (0 is CP_ACP), not for encodings.
std::optional<UINT> CodePage(std::string_view name) {
  std::optional<UINT> number = NumberAfter(name, "windows-");
  if (!number) number = NumberAfter(name, "cp");
  if (number) return *number >= 100 ? number : std::nullopt;
  if (auto part = NumberAfter(name, "iso-8859-"); part && *part >= 1 && *part <= 16) return 28590 + *part;
  return std::nullopt;
}

}  // namespace

std::optional<SingleByteEncoding::Table> SingleByteEncoding::FromSystem(std::string_view name) {
  const std::optional<UINT> codePage = CodePage(name);
  CPINFO info;
  if (!codePage || !GetCPInfo(*codePage, &info) || info.MaxCharSize != 1) return std::nullopt;
  Table table;
  for (int32_t value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    wchar_t wide[2];
    const int length = MultiByteToWideChar(*codePage, MB_ERR_INVALID_CHARS, &byte, 1, wide, 2);
    // A byte above 0x7F that a code page folds onto ASCII would be refused by the reader for the
    // whole table; as an undefined byte it only refuses documents that hold it.
    const bool defined = length == 1 && (value < 0x80 || wide[0] >= 0x80);
    table[static_cast<size_t>(value)] = defined ? static_cast<int32_t>(wide[0]) : -1;
  }
  return table;
}

}  // namespace Velmar::Platform
