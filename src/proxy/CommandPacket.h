// A command from the client: the frame with no header fields of its own, and the received
// payload from which the argument readers take the command's arguments.
#pragma once

#include <optional>
#include <string_view>

#include "proxy/Packet.h"

namespace Velmar::J2534::Proxy {

inline constexpr std::string_view kPayloadNotAvailableMessage = "Command payload was expected but not available";

class CommandPacket final : public Packet {
 public:
  // inputPayload: the received payload positioned at its start, or none.
  CommandPacket(PassThruDeviceOpCode opCode, std::optional<MemoryStream> inputPayload) noexcept
      : Packet(opCode, 0, std::move(inputPayload)) {}

  // Reads one frame from the next unread byte. Returns none for an invalid frame: after one byte
  // when it is not the start byte (or the stream has ended), after nine when the check word is
  // not the opcode's complement, after the whole frame when the end byte is wrong. A length above
  // MaxPayloadLength raises J2534ProxyException after 13 bytes; a stream that ends inside a
  // field raises EndOfStreamException. The opcode is not judged here.
  static std::optional<CommandPacket> Read(ByteStream& stream);

  // The received payload; a general error when the command carried none.
  MemoryStream& Payload();

 protected:
  void WriteHeader(ByteStream&) const override {}
};

}  // namespace Velmar::J2534::Proxy
