/*
 * Decodes Timeout, then MaxMessages, as two 32-bit integers; a stream that ends early raises
 * EndOfStreamException.
 */
#include "j2534/ReadMessagesOptions.h"

#include "j2534/StreamEncoding.h"

namespace Velmar::J2534 {

ReadMessagesOptions ReadMessagesOptions::Read(ByteStream& stream) {
  ReadMessagesOptions options;
  options.Timeout = StreamEncoding::ReadInt32(stream);
  options.MaxMessages = StreamEncoding::ReadInt32(stream);
  return options;
}

}  // namespace Velmar::J2534
