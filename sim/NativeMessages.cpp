// PASSTHRU_MSG in the 04.04 and 05.00 layouts.
#include "NativeMessages.h"

#include <algorithm>
#include <cstring>

#include "SimJ2534.h"

namespace Sim {
namespace {

using SimJ2534::PassThruMsgV0404;
using SimJ2534::PassThruMsgV0500;

// No bound is checked, so `index` must lie within the caller's array of 04.04 structures.
const PassThruMsgV0404* V0404At(const void* array, size_t index) {
  return static_cast<const PassThruMsgV0404*>(array) + index;
}

const PassThruMsgV0500* V0500At(const void* array, size_t index) {
  return static_cast<const PassThruMsgV0500*>(array) + index;
}

// The header fields both layouts share by name.
template <class Native>
void ReadHeader(const Native& native, Message& message) {
  message.ProtocolId = native.ProtocolID;
  message.RxStatus = native.RxStatus;
  message.TxFlags = native.TxFlags;
  message.Timestamp = native.Timestamp;
  message.ExtraDataIndex = native.ExtraDataIndex;
}

template <class Native>
void WriteHeader(const Message& message, Native& native) {
  native.ProtocolID = message.ProtocolId;
  native.RxStatus = message.RxStatus;
  native.TxFlags = message.TxFlags;
  native.Timestamp = message.Timestamp;
  native.ExtraDataIndex = message.ExtraDataIndex;
}

}  // namespace

Status ReadNativeMessage(ApiVersion version, const void* array, size_t index, Message& message) {
  if (version == ApiVersion::V0404) {
    const PassThruMsgV0404* native = V0404At(array, index);
    // The header is read before the size check, which is why a refused message still carries its
    // header fields.
    ReadHeader(*native, message);
    // In 04.04 the data sits inline in the structure, so any DataSize above the fixed array size
    // is refused before bytes are copied.
    if (native->DataSize > SimJ2534::kMaxDataSizeV0404) return Status::ERR_INVALID_MSG;
    message.Data.assign(native->Data, native->Data + native->DataSize);
    return Status::STATUS_NOERROR;
  }
  const PassThruMsgV0500* native = V0500At(array, index);
  ReadHeader(*native, message);
  // In 05.00 the bytes live in a buffer the caller owns. A zero DataLength with no buffer is
  // accepted and gives empty data.
  if (native->DataLength > 0 && native->DataBuffer == nullptr) return Status::ERR_NULL_PARAMETER;
  if (native->DataLength > native->DataBufferSize) return Status::ERR_INVALID_MSG;
  message.Data.assign(native->DataBuffer, native->DataBuffer + native->DataLength);
  return Status::STATUS_NOERROR;
}

std::optional<uint32_t> NativeCapacity(ApiVersion version, const void* array, size_t index) {
  // A 04.04 slot always holds the fixed inline size. A 05.00 slot holds whatever its own
  // DataBufferSize says.
  if (version == ApiVersion::V0404) return SimJ2534::kMaxDataSizeV0404;
  const PassThruMsgV0500* native = V0500At(array, index);
  if (native->DataBuffer == nullptr) return std::nullopt;
  return native->DataBufferSize;
}

void WriteNativeMessage(ApiVersion version, void* array, size_t index, const Message& message) {
  // The full message size is recorded in DataSize or DataLength even when the copied bytes are cut
  // short. For example, a 10-byte message written into a 05.00 slot with an 8-byte buffer copies 8
  // bytes and reports a length of 10.
  const uint32_t size = static_cast<uint32_t>(message.Data.size());
  if (version == ApiVersion::V0404) {
    auto* native = static_cast<PassThruMsgV0404*>(array) + index;
    WriteHeader(message, *native);
    native->DataSize = size;
    // The inline copy stops at kMaxDataSizeV0404, so a longer message never writes past the
    // structure's Data array.
    if (size > 0) std::memcpy(native->Data, message.Data.data(), std::min(size, SimJ2534::kMaxDataSizeV0404));
    return;
  }
  auto* native = static_cast<PassThruMsgV0500*>(array) + index;
  WriteHeader(message, *native);
  native->MsgHandle = 0;
  native->DataLength = size;
  // A slot with no buffer gets only its header and length.
  if (native->DataBuffer != nullptr && size > 0) {
    std::memcpy(native->DataBuffer, message.Data.data(), std::min(size, native->DataBufferSize));
  }
}

}  // namespace Sim
