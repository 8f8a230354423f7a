// Flags of PassThruConnect (a flag set).
#pragma once

#include <cstdint>
#include <string>

#include "j2534/EnumText.h"

namespace Velmar::J2534 {

// The enumerators are single bits, so ToString can split a combined value into member names.
enum class ConnectFlags : int32_t {
  NONE = 0,
  K_LINE_ONLY = 0x1000,
  CAN_ID_BOTH = 0x800,
  CHECKSUM_DISABLED = 0x200,
  CAN_29BIT_ID = 0x100,
};

inline constexpr EnumMember kConnectFlagsMembers[] = {
    {0, "NONE"},
    {0x1000, "K_LINE_ONLY"},
    {0x800, "CAN_ID_BOTH"},
    {0x200, "CHECKSUM_DISABLED"},
    {0x100, "CAN_29BIT_ID"},
};

// Combined flags come out as names, lowest value first: 0x900 gives "CAN_29BIT_ID, CAN_ID_BOTH". A
// value with a bit that no member covers, such as 0x901, gives the decimal "2305".
inline std::string ToString(ConnectFlags value) {
  return FlagSetText(static_cast<int32_t>(value), kConnectFlagsMembers);
}

}  // namespace Velmar::J2534
