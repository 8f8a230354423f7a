/*
 * Decodes write options from a stream as two 32-bit integers, read in this order: the time-out
 * first, then the clear-buffer flags.
 */
#include "j2534/WriteMessageOptions.h"

#include "j2534/StreamEncoding.h"

namespace Velmar::J2534 {

WriteMessageOptions WriteMessageOptions::Read(ByteStream& stream) {
  WriteMessageOptions options;
  options.Timeout = StreamEncoding::ReadInt32(stream);
  options.Flags = static_cast<ClearBufferFlags>(StreamEncoding::ReadInt32(stream));
  return options;
}

}  // namespace Velmar::J2534
