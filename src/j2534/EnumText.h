// Text forms of enumeration values, shared by every enumeration of the system. Each enumeration
// keeps one table of (value, name) pairs in declaration order; the two functions turn a value
// into its text as a plain enumeration or as a flag set.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Velmar::J2534 {

struct EnumMember {
  int32_t Value;
  std::string_view Name;
};

// The member's name when one member has exactly the value, else the signed decimal number.
std::string PlainEnumText(int32_t value, std::span<const EnumMember> members);

// 0: the zero member's name; one member's value: its name; otherwise the names of the members
// whose bits make up the value, lowest value first, joined by ", ", or the signed decimal number
// of the whole value when bits remain that no member covers.
std::string FlagSetText(int32_t value, std::span<const EnumMember> members);

}  // namespace Velmar::J2534
