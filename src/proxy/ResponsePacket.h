// The answer to one command: the frame with the status after the check word, and a payload
// buffer that the response builders fill.
#pragma once

#include <cstdint>

#include "proxy/Packet.h"
#include "proxy/ResponseStatus.h"

namespace Velmar::J2534::Proxy {

class ResponsePacket final : public Packet {
 public:
  // opCode: the command's, unchanged; status: a ResponseStatus value; initialCapacity: 4 for a
  // payload of one 32-bit value, below 1 for the default of 256 bytes.
  ResponsePacket(PassThruDeviceOpCode opCode, int32_t status, int32_t initialCapacity = 0) noexcept
      : Packet(opCode, initialCapacity, std::nullopt), status_(status) {}

  int32_t Status() const noexcept { return status_; }

 protected:
  void WriteHeader(ByteStream& stream) const override;

 private:
  int32_t status_;
};

}  // namespace Velmar::J2534::Proxy
