// The result of one message read: the messages in the order the read took them, the elapsed
// time in microseconds, and whether a response-pending reply was received and dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "j2534/ICanWriteToStream.h"
#include "j2534/PassThruRxMessage.h"

namespace Velmar::J2534 {

class PassThruRxMessages final : public ICanWriteToStream {
 public:
  std::vector<PassThruRxMessage> Messages;
  int32_t ElapsedMicroseconds = 0;
  bool ResponsePending = false;

  void WriteToStream(ByteStream& stream) const override;
};

}  // namespace Velmar::J2534
