#include "platform/IntegerText.h"

#include <cstddef>

namespace Velmar::Platform {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

IntegerText::Result IntegerText::ParseInt32(std::string_view text, int32_t& value) noexcept {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;

  bool negative = false;
  if (begin < end && (text[begin] == '+' || text[begin] == '-')) {
    negative = text[begin] == '-';
    ++begin;
  }
  if (begin == end) return Result::NotAnInteger;

  // Digits are all checked before the range, so "99999999999x" is not an integer at all.
  // The magnitude saturates just past the largest one that fits, whatever the digit count.
  constexpr uint32_t kLimit = 0x80000000u;  // |INT32_MIN|
  uint32_t magnitude = 0;
  bool tooLarge = false;
  for (size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return Result::NotAnInteger;
    if (!tooLarge) {
      const uint64_t next = uint64_t{magnitude} * 10 + static_cast<uint32_t>(c - '0');
      if (next > kLimit) {
        tooLarge = true;
      } else {
        magnitude = static_cast<uint32_t>(next);
      }
    }
  }
  if (tooLarge || (!negative && magnitude == kLimit)) return Result::OutOfRange;
  value = negative ? static_cast<int32_t>(0u - magnitude) : static_cast<int32_t>(magnitude);
  return Result::Ok;
}

}  // namespace Velmar::Platform
