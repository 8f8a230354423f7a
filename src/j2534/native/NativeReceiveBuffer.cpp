/*
 * Holds the 25-message receive area. Prepare allocates it zero-filled on first use and, for 05.00,
 * links each header to its data area. After the library fills messages, GetMessage decodes one,
 * checking its length against what the message can hold before copying. Both versions read the
 * shared Fields record from their own offsets.
 */
#include "j2534/native/NativeReceiveBuffer.h"

#include <string>
#include <vector>

#include "j2534/Exception.h"
#include "j2534/ProtocolIdConversions.h"

namespace Velmar::J2534::Native {
namespace {

constexpr int32_t kDataBufferOffsetV500 = 28;
constexpr int32_t kDataBufferSizeOffsetV500 = 32;

// The six header words that both versions carry; the 05.00 MsgHandle at offset 4 is not read.
struct Fields {
  uint32_t ProtocolId;
  uint32_t RxStatus;
  uint32_t TxFlags;
  uint32_t Timestamp;
  uint32_t DataLength;
  uint32_t ExtraDataIndex;
};

[[noreturn]] void ThrowInvalidLength(uint32_t length) {
  // The length is printed as signed, so 4294967295 appears as -1.
  throw Exception("An invalid data length of " + std::to_string(static_cast<int32_t>(length)) + " was received");
}

// Callers check the length against the area first, so the copy stays inside it.
std::vector<uint8_t> CopyData(Platform::NativeAddress data, uint32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(Platform::ToPointer(data));
  return std::vector<uint8_t>(bytes, bytes + length);
}

}  // namespace

int32_t NativeReceiveBuffer::GetNativeSize() const {
  return Version == J2534Version::v500 ? NativeSizeV500 : NativeSizeV404;
}

Platform::NativeAddress NativeReceiveBuffer::Prepare() {
  // Allocate returns true only on the call that takes the block, so the links are written once;
  // 04.04 needs none because its data lies inline.
  if (Allocate(true) && Version == J2534Version::v500) {
    const Platform::NativeAddress block = Pointer();
    for (int32_t n = 0; n < Capacity; ++n) {
      const int32_t header = HeaderSizeV500 * n;
      Platform::WriteInt32(block, header + kDataBufferSizeOffsetV500, DataAreaSizeV500);
      // Example: message 2 gets DataBufferSize 1024 at offset 104 and DataBuffer block + 900 +
      // 2048 at offset 100.
      Platform::WriteUInt32(block, header + kDataBufferOffsetV500,
                            static_cast<uint32_t>(DataArea() + static_cast<uint32_t>(DataAreaSizeV500 * n)));
    }
  }
  return Pointer();
}

PassThruRxMessage NativeReceiveBuffer::GetMessage(int32_t messageNumber) const {
  if (!IsAllocated()) throw InvalidOperationException("The native receive buffer has not been allocated");
  // Only 0 to 24 address one of the 25 messages.
  if (messageNumber < 0 || messageNumber >= Capacity) throw ArgumentException("messageNumber");
  const Platform::NativeAddress block = Pointer();
  Fields f{};
  std::vector<uint8_t> data;
  ProtocolID protocol;
  if (Version == J2534Version::v500) {
    const Platform::NativeAddress header = block + static_cast<uint32_t>(HeaderSizeV500 * messageNumber);
    f = {Platform::ReadUInt32(header, 0),  Platform::ReadUInt32(header, 8),  Platform::ReadUInt32(header, 12),
         Platform::ReadUInt32(header, 16), Platform::ReadUInt32(header, 20), Platform::ReadUInt32(header, 24)};
    // Example: a DataLength of 1025 throws, because each 05.00 area holds 1024 bytes.
    if (f.DataLength > static_cast<uint32_t>(DataAreaSizeV500)) ThrowInvalidLength(f.DataLength);
    // The message's own data area, whatever the library left in the header's DataBuffer.
    data = CopyData(DataArea() + static_cast<uint32_t>(DataAreaSizeV500 * messageNumber), f.DataLength);
    protocol = ProtocolIdConversions::FromNativeV500(f.ProtocolId);
  } else {
    const Platform::NativeAddress message = block + static_cast<uint32_t>(MessageSizeV404 * messageNumber);
    f = {Platform::ReadUInt32(message, 0),  Platform::ReadUInt32(message, 4),  Platform::ReadUInt32(message, 8),
         Platform::ReadUInt32(message, 12), Platform::ReadUInt32(message, 16), Platform::ReadUInt32(message, 20)};
    // Up to 4128 bytes fit between offset 24 and the message end at 4152.
    if (f.DataLength > static_cast<uint32_t>(MaxDataSizeV404)) ThrowInvalidLength(f.DataLength);
    data = CopyData(message + 24, f.DataLength);
    protocol = ProtocolIdConversions::FromNativeV404(f.ProtocolId);
  }
  // ExtraDataIndex becomes signed; the status and flags are cast without checks.
  return PassThruRxMessage(std::move(data), protocol, static_cast<RxStatus>(f.RxStatus),
                           static_cast<TxFlags>(f.TxFlags), f.Timestamp, static_cast<int32_t>(f.ExtraDataIndex));
}

}  // namespace Velmar::J2534::Native
