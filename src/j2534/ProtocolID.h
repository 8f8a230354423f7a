// J2534 protocol ids as API 04.04 numbers them, plus the system's own ids for CAN on J1962 pins 3 and 11. What an id becomes in a library call depends on the API version (ProtocolIdConversions).
#pragma once

#include <cstdint>
#include <string>

#include "j2534/EnumText.h"

namespace Velmar::J2534 {

enum class ProtocolID : int32_t {
  J1850VPW = 1,
  J1850PWM = 2,
  ISO9141 = 3,
  ISO14230 = 4,
  CAN = 5,
  ISO15765 = 6,
  SCI_A_ENGINE = 7,
  SCI_A_TRANS = 8,
  SCI_B_ENGINE = 9,
  SCI_B_TRANS = 10,
  CAN_3_11 = 261,
  ISO15765_3_11 = 262,
};

inline constexpr EnumMember kProtocolIDMembers[] = {
    {1, "J1850VPW"},
    {2, "J1850PWM"},
    {3, "ISO9141"},
    {4, "ISO14230"},
    {5, "CAN"},
    {6, "ISO15765"},
    {7, "SCI_A_ENGINE"},
    {8, "SCI_A_TRANS"},
    {9, "SCI_B_ENGINE"},
    {10, "SCI_B_TRANS"},
    {261, "CAN_3_11"},
    {262, "ISO15765_3_11"},
};

inline std::string ToString(ProtocolID value) {
  return PlainEnumText(static_cast<int32_t>(value), kProtocolIDMembers);
}

}  // namespace Velmar::J2534
