// Receive status of a PASSTHRU_MSG (a flag set).
#pragma once

#include <cstdint>
#include <string>

#include "j2534/EnumText.h"

namespace Velmar::J2534 {

// Bit values of a received message's status. PassThruRxMessage treats 0x01, 0x02 and 0x08 as
// indications and 0x80 as extended addressing.
enum class RxStatus : int32_t {
  NONE = 0,
  TX_MSG_TYPE = 0x1,
  START_OF_MESSAGE = 0x2,
  RX_BREAK = 0x4,
  TX_INDICATION_SUCCESS = 0x8,
  ISO15765_PADDING_ERROR = 0x10,
  ERROR_INDICATION = 0x20,
  BUFFER_OVERFLOW = 0x40,
  ISO15765_ADDR_TYPE = 0x80,
  CAN_29BIT_ID = 0x100,
  TX_FAILED = 0x200,
};

// Names for FlagSetText. Each entry repeats one enum value, so a new flag needs an entry here as
// well.
inline constexpr EnumMember kRxStatusMembers[] = {
    {0, "NONE"},
    {0x1, "TX_MSG_TYPE"},
    {0x2, "START_OF_MESSAGE"},
    {0x4, "RX_BREAK"},
    {0x8, "TX_INDICATION_SUCCESS"},
    {0x10, "ISO15765_PADDING_ERROR"},
    {0x20, "ERROR_INDICATION"},
    {0x40, "BUFFER_OVERFLOW"},
    {0x80, "ISO15765_ADDR_TYPE"},
    {0x100, "CAN_29BIT_ID"},
    {0x200, "TX_FAILED"},
};

inline std::string ToString(RxStatus value) {
  return FlagSetText(static_cast<int32_t>(value), kRxStatusMembers);
}

}  // namespace Velmar::J2534
