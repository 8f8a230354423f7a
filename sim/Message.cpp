// Protocol families and CAN id helpers of the simulated device.
#include "Message.h"

#include "SimJ2534.h"

namespace Sim {

ProtocolKind KindOf(uint32_t nativeProtocol) {
  namespace P = SimJ2534::Protocol;
  // Several native numbers fall into one family: both J1850 variants, both CAN numbers, the three
  // ISO 15765 numbers and the four SCI numbers. Any number not listed here yields Unknown.
  switch (nativeProtocol) {
    case P::J1850VPW:
    case P::J1850PWM:
      return ProtocolKind::J1850;
    case P::ISO9141:
      return ProtocolKind::Iso9141;
    case P::ISO14230:
      return ProtocolKind::Iso14230;
    case P::CAN:
    case P::CAN_PS:
      return ProtocolKind::Can;
    case P::ISO15765:
    case P::ISO15765_PS:
    case P::ISO15765_LOGICAL:
      return ProtocolKind::Iso15765;
    case P::SCI_A_ENGINE:
    case P::SCI_A_TRANS:
    case P::SCI_B_ENGINE:
    case P::SCI_B_TRANS:
      return ProtocolKind::Sci;
    default:
      return ProtocolKind::Unknown;
  }
}

uint32_t CanId(std::span<const uint8_t> data) {
  // Data with fewer than four bytes gives 0 rather than a partial id. For example, bytes 00 00 07
  // E8 give 0x7E8, and CanIdBytes(0x7E8) gives those four bytes back.
  if (data.size() < 4) return 0;
  return (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
}

std::vector<uint8_t> CanIdBytes(uint32_t id) {
  return {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8),
          static_cast<uint8_t>(id)};
}

}  // namespace Sim
