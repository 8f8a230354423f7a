// Options of a message read: time in milliseconds and how many messages are wanted.
#pragma once

#include <cstdint>

#include "j2534/ByteStream.h"

namespace Velmar::J2534 {

struct ReadMessagesOptions {
  // When set, a response-pending reply does not extend the read.
  bool NoTimeoutExtension = false;
  int32_t Timeout = 0;
  // 0 or less: as many as the device's limit allows.
  int32_t MaxMessages = 0;

  // Timeout, then MaxMessages; NoTimeoutExtension is not on the stream and reads back false.
  static ReadMessagesOptions Read(ByteStream& stream);
};

}  // namespace Velmar::J2534
