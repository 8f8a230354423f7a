// Which of a channel's buffers a message write clears first: ClearTx before ClearRx (a flag set).
#pragma once

#include <cstdint>
#include <string>

#include "j2534/EnumText.h"

namespace Velmar::J2534 {

enum class ClearBufferFlags : int32_t {
  None = 0,
  ClearRx = 1,
  ClearTx = 2,
};

inline constexpr EnumMember kClearBufferFlagsMembers[] = {
    {0, "None"},
    {1, "ClearRx"},
    {2, "ClearTx"},
};

inline std::string ToString(ClearBufferFlags value) {
  return FlagSetText(static_cast<int32_t>(value), kClearBufferFlagsMembers);
}

}  // namespace Velmar::J2534
