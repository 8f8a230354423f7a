// One received message as the device delivered it, with the tests the read loop needs:
// indications, the position of the service identifier and the response-pending reply.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "j2534/ICanWriteToStream.h"
#include "j2534/ProtocolID.h"
#include "j2534/RxStatus.h"
#include "j2534/TxFlags.h"

namespace Velmar::J2534 {

class PassThruRxMessage final : public ICanWriteToStream {
 public:
  PassThruRxMessage(std::vector<uint8_t> data, ::Velmar::J2534::ProtocolID protocolId,
                    ::Velmar::J2534::RxStatus rxStatus, ::Velmar::J2534::TxFlags txFlags,
                    uint32_t timestamp, int32_t extraDataIndex)
      : Data(std::move(data)), ProtocolId(protocolId), RxStatus(rxStatus), TxFlags(txFlags),
        Timestamp(timestamp), ExtraDataIndex(extraDataIndex) {}

  // Every data byte the device delivered; never absent, may be empty.
  std::vector<uint8_t> Data;
  ::Velmar::J2534::ProtocolID ProtocolId;
  ::Velmar::J2534::RxStatus RxStatus;
  ::Velmar::J2534::TxFlags TxFlags;
  uint32_t Timestamp;
  // Where the extra data (such as a checksum) begins in Data.
  int32_t ExtraDataIndex;

  // The bytes before ExtraDataIndex (a view, no copy). Raises ArgumentOutOfRangeException when
  // ExtraDataIndex lies outside Data.
  std::span<const uint8_t> Payload() const;

  // A transmit echo or a reception/transmission indication.
  bool IsIndication() const noexcept;
  bool IsExtendedAddressing() const noexcept;
  // Index in Payload of a diagnostic reply's service identifier, by protocol.
  int32_t GetServiceIdOffset() const;
  // A negative response 7F xx 78 at offset in Payload.
  bool IsResponsePending(int32_t offset) const;

  // "(RxStatus|TxFlags|HEXDATA)"
  std::string ToString() const;
  void WriteToStream(ByteStream& stream) const override;
};

}  // namespace Velmar::J2534
