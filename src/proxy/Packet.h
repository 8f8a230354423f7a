// The frame shared by command and response packets: start byte, opcode, its complement, the
// kind's own header fields, payload length, payload, end byte. A packet lives for one turn of
// the command loop; it owns its received payload and the payload buffer of its answer.
#pragma once

#include <cstdint>
#include <optional>

#include "j2534/ByteStream.h"
#include "j2534/MemoryStream.h"
#include "proxy/PassThruDeviceOpCode.h"

namespace Velmar::J2534::Proxy {

class Packet {
 public:
  static constexpr uint8_t PacketStartMarker = 0xFE;
  static constexpr uint8_t PacketEndMarker = 0x21;
  // The largest command payload accepted; it bounds the one allocation a command may cause.
  static constexpr int32_t MaxPayloadLength = 8192;
  // Output buffer size when no initial capacity (a value below 1) is given.
  static constexpr int32_t DefaultInitialCapacity = 256;

  virtual ~Packet() = default;

  PassThruDeviceOpCode OpCode() const noexcept { return opCode_; }
  int32_t InitialCapacity() const noexcept { return initialCapacity_; }

  // The received payload, positioned at its next unread byte; nullptr when the command announced
  // none.
  MemoryStream* InputPayload() noexcept { return inputPayload_ ? &*inputPayload_ : nullptr; }

  // The payload buffer of the packet to be sent, created on first use.
  MemoryStream& OutputPayload();

  // Hands the framed packet to the stream field by field, the payload in one write, then flushes
  // the stream. The payload buffer is dropped afterwards: a second call sends length 0.
  void WriteTo(ByteStream& stream);

  // Reads a payload length and that many bytes. A length above maximum raises
  // J2534ProxyException and leaves the announced bytes in the stream; 0 or below gives none.
  static std::optional<MemoryStream> ReadPayload(ByteStream& stream, int32_t maximum);

 protected:
  Packet(PassThruDeviceOpCode opCode, int32_t initialCapacity, std::optional<MemoryStream> inputPayload) noexcept
      : inputPayload_(std::move(inputPayload)), initialCapacity_(initialCapacity), opCode_(opCode) {}
  // Movable only through a concrete kind, so that no packet is sliced.
  Packet(Packet&&) noexcept = default;
  Packet& operator=(Packet&&) noexcept = default;
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  // The kind's fields between the check word and the payload length.
  virtual void WriteHeader(ByteStream& stream) const = 0;

 private:
  std::optional<MemoryStream> outputPayload_;
  std::optional<MemoryStream> inputPayload_;
  int32_t initialCapacity_;
  PassThruDeviceOpCode opCode_;
};

}  // namespace Velmar::J2534::Proxy
