/*
 * Writes the status as the response's only header field of its own.
 */
#include "proxy/ResponsePacket.h"

#include "j2534/StreamEncoding.h"

namespace Velmar::J2534::Proxy {

void ResponsePacket::WriteHeader(ByteStream& stream) const { StreamEncoding::WriteInt32(stream, status_); }

}  // namespace Velmar::J2534::Proxy
