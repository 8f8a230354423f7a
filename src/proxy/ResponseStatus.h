// The values of a response packet's status field. The field is a plain signed 32-bit integer on
// the wire and in ResponsePacket, so these are constants rather than an enumeration.
#pragma once

#include <cstdint>

namespace Velmar::J2534::Proxy {

struct ResponseStatus {
  ResponseStatus() = delete;

  // Carried out (also the answer to an opcode without a handler); payload: the result, or none.
  static constexpr int32_t Success = 1;
  // The device operation answered no; no payload.
  static constexpr int32_t Failed = 2;
  // A J2534 status: the error code, then the message as a text.
  static constexpr int32_t DeviceError = 3;
  // Any other failure: one flag byte, then the message as a text.
  static constexpr int32_t GeneralError = 4;
};

}  // namespace Velmar::J2534::Proxy
