/*
 * Writes the elapsed time, the pending flag as a single byte 1 or 0, the message count, then each
 * message in order.
 */
#include "j2534/PassThruRxMessages.h"

#include "j2534/StreamEncoding.h"

namespace Velmar::J2534 {

void PassThruRxMessages::WriteToStream(ByteStream& stream) const {
  StreamEncoding::WriteInt32(stream, ElapsedMicroseconds);
  const uint8_t pending = ResponsePending ? 1 : 0;
  stream.Write(std::span<const uint8_t>(&pending, 1));
  StreamEncoding::WriteInt32(stream, static_cast<int32_t>(Messages.size()));
  for (const PassThruRxMessage& message : Messages) message.WriteToStream(stream);
}

}  // namespace Velmar::J2534
