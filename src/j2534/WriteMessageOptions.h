// Options of a message write: the transmit time-out in milliseconds and which buffers to clear
// before sending (ClearTx first, then ClearRx).
#pragma once

#include <cstdint>

#include "j2534/ByteStream.h"
#include "j2534/ClearBufferFlags.h"

namespace Velmar::J2534 {

struct WriteMessageOptions {
  int32_t Timeout = 0;
  ClearBufferFlags Flags = ClearBufferFlags::None;

  static WriteMessageOptions Read(ByteStream& stream);
};

}  // namespace Velmar::J2534
