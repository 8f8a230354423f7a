// One message as the simulated device holds it, apart from the native layout of either API
// version, and the protocol families the device tells messages apart by.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Sim {

struct Message {
  uint32_t ProtocolId = 0;
  uint32_t RxStatus = 0;
  uint32_t TxFlags = 0;
  uint32_t Timestamp = 0;
  uint32_t ExtraDataIndex = 0;
  std::vector<uint8_t> Data;
};

// How the device frames and checks the messages of a protocol number (of either version).
enum class ProtocolKind { Unknown, J1850, Iso9141, Iso14230, Can, Iso15765, Sci };

ProtocolKind KindOf(uint32_t nativeProtocol);

// CAN and ISO 15765 messages start with the 32-bit CAN id, most significant byte first.
uint32_t CanId(std::span<const uint8_t> data);
std::vector<uint8_t> CanIdBytes(uint32_t id);

}  // namespace Sim
