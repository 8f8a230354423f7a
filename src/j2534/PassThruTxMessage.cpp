/*
 * Builds messages to transmit; the constructor checks that the data is 1 to 128 bytes, so every
 * message it builds has data.
 */
#include "j2534/PassThruTxMessage.h"

#include "j2534/Exception.h"
#include "j2534/StreamEncoding.h"

namespace Velmar::J2534 {

PassThruTxMessage::PassThruTxMessage(::Velmar::J2534::ProtocolID protocolId,
                                     ::Velmar::J2534::TxFlags txFlags, int32_t serviceIdOffset,
                                     std::vector<uint8_t> data)
    : ProtocolId(protocolId), TxFlags(txFlags), ServiceIdOffset(serviceIdOffset), Data(std::move(data)) {
  if (Data.empty()) throw ArgumentException("data");
  if (Data.size() > MaxDataSize) throw ArgumentException("Data payload size exceeds the maximum value.");
}

PassThruTxMessage PassThruTxMessage::Read(ByteStream& stream) {
  const int32_t protocolId = StreamEncoding::ReadInt32(stream);
  const int32_t txFlags = StreamEncoding::ReadInt32(stream);
  const int32_t serviceIdOffset = StreamEncoding::ReadInt32(stream);
  // A count of 0 reads back as no array and becomes empty data, which the constructor rejects.
  // Counts above 4128 fail in the stream check; counts from 129 to 4128 fail in the constructor.
  auto data = StreamEncoding::ReadBytes(stream, 4128);
  return PassThruTxMessage(static_cast<::Velmar::J2534::ProtocolID>(protocolId),
                           static_cast<::Velmar::J2534::TxFlags>(txFlags), serviceIdOffset,
                           data ? std::move(*data) : std::vector<uint8_t>());
}

}  // namespace Velmar::J2534
