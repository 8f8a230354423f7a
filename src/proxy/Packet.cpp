/*
 * Frames outgoing packets and reads incoming payloads for both packet kinds. WriteTo sends the
 * fields in wire order and asks the concrete kind for its own header fields through WriteHeader.
 * It uses up the output buffer that OutputPayload creates on first use. ReadPayload gives
 * CommandPacket::Read a payload whose size has been checked against a limit.
 */
#include "proxy/Packet.h"

#include <string>
#include <vector>

#include "j2534/StreamEncoding.h"
#include "proxy/J2534ProxyException.h"

namespace Velmar::J2534::Proxy {

namespace {

void WriteByte(ByteStream& stream, uint8_t value) { stream.Write(std::span<const uint8_t>(&value, 1)); }

}  // namespace

MemoryStream& Packet::OutputPayload() {
  if (!outputPayload_) {
    std::vector<uint8_t> bytes;
    // A capacity below 1 reserves 256 bytes, while CreateResponse's 4 reserves exactly one 32-bit
    // value.
    bytes.reserve(static_cast<size_t>(initialCapacity_ < 1 ? DefaultInitialCapacity : initialCapacity_));
    outputPayload_.emplace(std::move(bytes));
  }
  return *outputPayload_;
}

void Packet::WriteTo(ByteStream& stream) {
  WriteByte(stream, PacketStartMarker);
  const int32_t opCode = static_cast<int32_t>(opCode_);
  StreamEncoding::WriteInt32(stream, opCode);
  // The complement lets the reader reject stray bytes: opcode 9 goes out as 9, then -10.
  StreamEncoding::WriteInt32(stream, ~opCode);
  WriteHeader(stream);
  if (!outputPayload_) {
    StreamEncoding::WriteInt32(stream, 0);
  } else {
    StreamEncoding::WriteBytes(stream, outputPayload_->Bytes());
    outputPayload_.reset();
  }
  WriteByte(stream, PacketEndMarker);
  stream.Flush();
}

std::optional<MemoryStream> Packet::ReadPayload(ByteStream& stream, int32_t maximum) {
  const int32_t length = StreamEncoding::ReadInt32(stream);
  if (length > maximum) {
    throw J2534ProxyException("Data length of " + std::to_string(length) + " exceed the max capacity of " +
                              std::to_string(maximum));
  }
  if (length <= 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  StreamEncoding::ReadExactly(stream, bytes);
  return MemoryStream(std::move(bytes));
}

}  // namespace Velmar::J2534::Proxy
