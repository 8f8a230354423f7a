// The J2534 API version of a device: selects the entry points, native structures and protocol numbers.
#pragma once

#include <cstdint>
#include <string>

#include "j2534/EnumText.h"

namespace Velmar::J2534 {

enum class J2534Version : int32_t {
  v404 = 0,
  v500 = 1,
};

inline constexpr EnumMember kJ2534VersionMembers[] = {
    {0, "v404"},
    {1, "v500"},
};

inline std::string ToString(J2534Version value) {
  return PlainEnumText(static_cast<int32_t>(value), kJ2534VersionMembers);
}

}  // namespace Velmar::J2534
