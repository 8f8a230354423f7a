// ANSI texts on Windows: UTF-8 and the ANSI code page meet in UTF-16. Neither direction asks for
// strict conversion, so invalid input becomes replacement characters instead of an error.
#include "platform/AnsiText.h"

#include <windows.h>

#include <climits>

namespace Velmar::Platform {
namespace {

std::wstring ToWide(UINT codePage, std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int wideLength = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (wideLength <= 0) return {};
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), wideLength);
  return wide;
}

std::string FromWide(UINT codePage, const std::wstring& wide) {
  if (wide.empty()) return {};
  const int wideLength = static_cast<int>(wide.size());
  // No flags: best-fit mapping on, and the code page's default character for the rest.
  const int length = WideCharToMultiByte(codePage, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), wideLength, text.data(), length, nullptr, nullptr);
  return text;
}

}  // namespace

std::string ToAnsi(std::string_view text) { return FromWide(CP_ACP, ToWide(CP_UTF8, text)); }

std::string FromAnsi(std::string_view bytes) { return FromWide(CP_UTF8, ToWide(CP_ACP, bytes)); }

}  // namespace Velmar::Platform
