// Single-byte encodings on Windows: any single-byte code page the system has, read byte by byte
// through the system's own conversion.
#include "platform/SingleByteEncoding.h"

#include <windows.h>

#include <cstdint>
#include <utility>

namespace Velmar::Platform {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the name begins with the prefix (written in lower case), without regard to case.
bool StartsWith(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(name[i]) != prefix[i]) return false;
  }
  return true;
}

// The number after a prefix, or none.
std::optional<UINT> NumberAfter(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 5) return std::nullopt;
  if (!StartsWith(name, prefix)) return std::nullopt;
  UINT number = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<UINT>(c - '0');
  }
  return number;
}

// The code pages known by a name of their own: KOI8-R and KOI8-U.
constexpr std::pair<std::string_view, UINT> kNamedCodePages[] = {{"koi8-r", 20866}, {"koi8-u", 21866}};

// windows-N, cpN and IBMN (IBM437, IBM850, IBM866 ...) are code page N; ISO-8859-N and
// ISO_8859-N are code page 28590 + N on Windows. The numbers below 100 stand for the system's
// current code pages (0 is CP_ACP), not for encodings.
std::optional<UINT> CodePage(std::string_view name) {
  for (const auto& [known, codePage] : kNamedCodePages) {
    if (name.size() == known.size() && StartsWith(name, known)) return codePage;
  }
  for (const std::string_view prefix : {"windows-", "cp", "ibm"}) {
    if (auto number = NumberAfter(name, prefix)) return *number >= 100 ? number : std::nullopt;
  }
  for (const std::string_view prefix : {"iso-8859-", "iso_8859-"}) {
    if (auto part = NumberAfter(name, prefix); part && *part >= 1 && *part <= 16) return 28590 + *part;
  }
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
