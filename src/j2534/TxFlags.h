// Transmit flags of a PASSTHRU_MSG (a flag set).
#pragma once

#include <cstdint>
#include <string>

#include "j2534/EnumText.h"

namespace Velmar::J2534 {

// Transmit flag bits. The stream carries them as a raw int32, so combinations and unnamed bits
// pass through the cast unchanged.
enum class TxFlags : int32_t {
  NONE = 0,
  SCI_TX_VOLTAGE = 0x800000,
  SCI_MODE = 0x400000,
  WAIT_P3_MIN_ONLY = 0x200,
  CAN_29BIT_ID = 0x100,
  ISO15765_ADDR_TYPE = 0x80,
  ISO15765_FRAME_PAD = 0x40,
};

// Names for FlagSetText. Each entry repeats one enum value, so keep it in step with the enum.
inline constexpr EnumMember kTxFlagsMembers[] = {
    {0, "NONE"},
    {0x800000, "SCI_TX_VOLTAGE"},
    {0x400000, "SCI_MODE"},
    {0x200, "WAIT_P3_MIN_ONLY"},
    {0x100, "CAN_29BIT_ID"},
    {0x80, "ISO15765_ADDR_TYPE"},
    {0x40, "ISO15765_FRAME_PAD"},
};

inline std::string ToString(TxFlags value) {
  return FlagSetText(static_cast<int32_t>(value), kTxFlagsMembers);
}

}  // namespace Velmar::J2534
