// One message to transmit, or a filter's mask, pattern or flow-control message. The default
// value (no data) stands for an absent message.
#pragma once

#include <cstdint>
#include <vector>

#include "j2534/ByteStream.h"
#include "j2534/ProtocolID.h"
#include "j2534/TxFlags.h"

namespace Velmar::J2534 {

class PassThruTxMessage {
 public:
  static constexpr size_t MaxDataSize = 128;

  PassThruTxMessage() = default;
  // No data: ArgumentException("data"); more than 128 bytes: ArgumentException("Data payload
  // size exceeds the maximum value.").
  PassThruTxMessage(::Velmar::J2534::ProtocolID protocolId, ::Velmar::J2534::TxFlags txFlags,
                    int32_t serviceIdOffset, std::vector<uint8_t> data);

  ::Velmar::J2534::ProtocolID ProtocolId{};
  ::Velmar::J2534::TxFlags TxFlags{};
  // Index in Data of the service identifier; only the periodic-message bookkeeping reads it.
  int32_t ServiceIdOffset = 0;
  std::vector<uint8_t> Data;

  static PassThruTxMessage Read(ByteStream& stream);
};

}  // namespace Velmar::J2534
