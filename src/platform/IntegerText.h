// Reading of decimal integer texts, independent of any locale: the device definition's numbers
// and the command line's process id and port follow the same rule.
#pragma once

#include <cstdint>
#include <string_view>

namespace Velmar::Platform {

class IntegerText {
 public:
  enum class Result { Ok, NotAnInteger, OutOfRange };

  IntegerText() = delete;

  // Optional white space (blank, tab, line feed, vertical tab, form feed, carriage return)
  // around an optional sign and one or more digits 0-9; nothing else. value is set only on Ok.
  static Result ParseInt32(std::string_view text, int32_t& value) noexcept;
};

}  // namespace Velmar::Platform
