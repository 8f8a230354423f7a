#include "proxy/CommandPacket.h"

#include <string>

#include "j2534/Exception.h"
#include "j2534/StreamEncoding.h"

namespace Velmar::J2534::Proxy {

namespace {

// A framing byte: none at the end of the stream rather than an error, since a frame that ends
// there is invalid, not broken.
std::optional<uint8_t> ReadMarker(ByteStream& stream) {
  uint8_t value = 0;
  if (stream.Read(std::span<uint8_t>(&value, 1)) == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<CommandPacket> CommandPacket::Read(ByteStream& stream) {
  if (ReadMarker(stream) != PacketStartMarker) return std::nullopt;
  const int32_t opCode = StreamEncoding::ReadInt32(stream);
  const int32_t check = StreamEncoding::ReadInt32(stream);
  if (~check != opCode) return std::nullopt;
  std::optional<MemoryStream> payload = ReadPayload(stream, MaxPayloadLength);
  if (ReadMarker(stream) != PacketEndMarker) return std::nullopt;
  return CommandPacket(static_cast<PassThruDeviceOpCode>(opCode), std::move(payload));
}

MemoryStream& CommandPacket::Payload() {
  MemoryStream* payload = InputPayload();
  if (payload == nullptr) throw Exception(std::string(kPayloadNotAvailableMessage));
  return *payload;
}

}  // namespace Velmar::J2534::Proxy
