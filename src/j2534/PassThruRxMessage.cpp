/*
 * Implements the received-message tests over Payload, the Data bytes before ExtraDataIndex. The
 * service-id offset for ISO 14230 and the response-pending check both index into Payload, so both
 * raise ArgumentOutOfRangeException when ExtraDataIndex lies outside Data. WriteToStream puts the
 * fields on the stream in a fixed order that differs from the constructor's: TxFlags comes before
 * RxStatus.
 */
#include "j2534/PassThruRxMessage.h"

#include "j2534/Exception.h"
#include "j2534/HexFormat.h"
#include "j2534/StreamEncoding.h"

namespace Velmar::J2534 {
namespace {

bool HasAny(::Velmar::J2534::RxStatus status, uint32_t bits) {
  return (static_cast<uint32_t>(status) & bits) != 0;
}

constexpr uint32_t kIndicationBits = 0x01 | 0x02 | 0x08;  // TX_MSG_TYPE, START_OF_MESSAGE, TX_INDICATION_SUCCESS
constexpr uint32_t kExtendedAddressingBit = 0x80;         // ISO15765_ADDR_TYPE

}  // namespace

std::span<const uint8_t> PassThruRxMessage::Payload() const {
  // ExtraDataIndex equal to Data.size() is allowed and yields all of Data; 0 yields an empty view.
  if (ExtraDataIndex < 0 || static_cast<size_t>(ExtraDataIndex) > Data.size()) {
    throw ArgumentOutOfRangeException("ExtraDataIndex");
  }
  return std::span<const uint8_t>(Data.data(), static_cast<size_t>(ExtraDataIndex));
}

bool PassThruRxMessage::IsIndication() const noexcept { return HasAny(RxStatus, kIndicationBits); }

bool PassThruRxMessage::IsExtendedAddressing() const noexcept {
  return HasAny(RxStatus, kExtendedAddressingBit);
}

int32_t PassThruRxMessage::GetServiceIdOffset() const {
  switch (ProtocolId) {
    case ProtocolID::ISO14230: {
      const std::span<const uint8_t> payload = Payload();
      if (payload.empty()) return 3;
      const uint8_t format = payload[0];
      // In the ISO 14230 format byte, low six bits of zero mean a separate length byte, so 0x80
      // gives 4. 0x83 has address bits set and gives 3; 0x03, with no address bits, gives 1.
      if ((format & 0x3F) == 0) return 4;
      if ((format & 0xC0) != 0) return 3;
      return 1;
    }
    case ProtocolID::CAN:
    case ProtocolID::CAN_3_11:
      return 5;
    case ProtocolID::ISO15765:
    case ProtocolID::ISO15765_3_11:
      return IsExtendedAddressing() ? 5 : 4;
    default:
      return 3;
  }
}

bool PassThruRxMessage::IsResponsePending(int32_t offset) const {
  if (offset < 1) return false;
  const std::span<const uint8_t> payload = Payload();
  // Widened to 64 bits so offset + 3 cannot overflow. With offset 4 and a 7-byte payload, bytes 4
  // and 6 are tested and byte 5 is ignored.
  if (static_cast<int64_t>(offset) + 3 > static_cast<int64_t>(payload.size())) return false;
  const size_t at = static_cast<size_t>(offset);
  return payload[at] == 0x7F && payload[at + 2] == 0x78;
}

std::string PassThruRxMessage::ToString() const {
  std::string text = "(";
  text += ::Velmar::J2534::ToString(RxStatus);
  text += '|';
  text += ::Velmar::J2534::ToString(TxFlags);
  text += '|';
  HexFormat::AppendHex(text, Data);
  text += ')';
  return text;
}

void PassThruRxMessage::WriteToStream(ByteStream& stream) const {
  StreamEncoding::WriteInt32(stream, static_cast<int32_t>(ProtocolId));
  StreamEncoding::WriteInt32(stream, static_cast<int32_t>(TxFlags));
  StreamEncoding::WriteInt32(stream, static_cast<int32_t>(RxStatus));
  StreamEncoding::WriteInt32(stream, static_cast<int32_t>(Timestamp));
  StreamEncoding::WriteInt32(stream, ExtraDataIndex);
  StreamEncoding::WriteBytes(stream, Data);
}

}  // namespace Velmar::J2534
