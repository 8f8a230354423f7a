/*
 * Lays out one PASSTHRU_MSG to send in the block of its version. Write checks the block and the
 * data, then fills the header and copies the payload. The 05.00 form also points DataBuffer at the
 * message's own data area and sets DataBufferSize through SetDataBufferSize. Pooled blocks are
 * reused without being cleared, so every header field is rewritten on each call.
 */
#include "j2534/native/NativePassThruTxMsg.h"

#include "j2534/Exception.h"
#include "j2534/ProtocolIdConversions.h"
#include "j2534/native/NativeCopy.h"

namespace Velmar::J2534::Native {
namespace {

constexpr int32_t kDataBufferSizeOffset = 32;

}  // namespace

int32_t NativePassThruTxMsg::GetNativeSize() const {
  return Version == J2534Version::v500 ? NativeSizeV500 : NativeSizeV404;
}

void NativePassThruTxMsg::Write(ProtocolID protocolId, TxFlags txFlags, std::span<const uint8_t> data) {
  if (!IsAllocated()) throw InvalidOperationException("Transmit message memory has not been allocated");
  // An empty payload is refused, so the stored length is at least 1.
  if (data.empty()) throw ArgumentException("data");
  const Platform::NativeAddress block = Pointer();
  const uint32_t flags = static_cast<uint32_t>(txFlags);
  const uint32_t length = static_cast<uint32_t>(data.size());
  if (Version == J2534Version::v500) {
    if (data.size() > static_cast<size_t>(MaxDataSizeV500)) {
      throw ArgumentException("Data payload size exceeds the maximum value.");
    }
    // The conversion may throw; it runs before the first write to the block.
    const uint32_t protocol = ProtocolIdConversions::ToNativeV500(protocolId);
    Platform::WriteUInt32(block, 0, protocol);
    Platform::WriteUInt32(block, 4, 0);  // MsgHandle
    Platform::WriteUInt32(block, 8, 0);  // RxStatus
    Platform::WriteUInt32(block, 12, flags);
    Platform::WriteUInt32(block, 16, 0);  // Timestamp
    Platform::WriteUInt32(block, 20, length);
    Platform::WriteUInt32(block, 24, 0);  // ExtraDataIndex
    // Example: a block at 0x1000 stores 0x1024 here, the start of its data area 36 bytes on.
    Platform::WriteUInt32(block, 28, static_cast<uint32_t>(block + DataOffsetV500));
    // The buffer size is always the full 128 bytes, not the payload length.
    SetDataBufferSize(block, MaxDataSizeV500);
    NativeCopy::CopyBytesToNative(block + DataOffsetV500, data);
  } else {
    if (data.size() > static_cast<size_t>(MaxDataSizeV404)) {
      throw ArgumentException("Data payload size exceeds the maximum value.");
    }
    // The 04.04 layout has no data pointer or buffer size: the data follows the header at offset
    // 24.
    const uint32_t protocol = ProtocolIdConversions::ToNativeV404(protocolId);
    Platform::WriteUInt32(block, 0, protocol);
    Platform::WriteUInt32(block, 4, 0);  // RxStatus
    Platform::WriteUInt32(block, 8, flags);
    Platform::WriteUInt32(block, 12, 0);  // Timestamp
    Platform::WriteUInt32(block, 16, length);
    Platform::WriteUInt32(block, 20, 0);  // ExtraDataIndex
    NativeCopy::CopyBytesToNative(block + DataOffsetV404, data);
  }
}

void NativePassThruTxMsg::Write(const PassThruTxMessage& message) {
  Write(message.ProtocolId, message.TxFlags, message.Data);
}

void SetDataBufferSize(Platform::NativeAddress message, int32_t size) {
  // The range check comes first, so a rejected size leaves the field unchanged.
  if (size < 1 || size > NativePassThruTxMsg::MaxDataSizeV500) throw ArgumentException("dataBufferSize");
  Platform::WriteInt32(message, kDataBufferSizeOffset, size);
}

}  // namespace Velmar::J2534::Native
