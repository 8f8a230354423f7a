// One PASSTHRU_MSG to send, in the layout of its API version:
//   04.04 (4152 bytes): ProtocolID 0, RxStatus 4, TxFlags 8, Timestamp 12, DataSize 16,
//                       ExtraDataIndex 20, Data 24..4151.
//   05.00 (164 bytes):  ProtocolID 0, MsgHandle 4, RxStatus 8, TxFlags 12, Timestamp 16,
//                       DataLength 20, ExtraDataIndex 24, DataBuffer 28 (-> block + 36),
//                       DataBufferSize 32, then the message's own 128-byte data area at 36.
// Messages are reused from a pool and never cleared: only the length field tells the library how
// much of the data area is valid.
#pragma once

#include <cstdint>
#include <span>

#include "j2534/J2534Version.h"
#include "j2534/PassThruTxMessage.h"
#include "j2534/native/NativeMemoryObject.h"

namespace Velmar::J2534::Native {

class NativePassThruTxMsg final : public NativeMemoryObject {
 public:
  static constexpr int32_t NativeSizeV404 = 4152;
  static constexpr int32_t NativeSizeV500 = 164;
  static constexpr int32_t MaxDataSizeV404 = 4128;
  static constexpr int32_t MaxDataSizeV500 = 128;
  static constexpr int32_t DataOffsetV404 = 24;
  static constexpr int32_t DataOffsetV500 = 36;

  explicit NativePassThruTxMsg(J2534Version version) : Version(version) {}
  ~NativePassThruTxMsg() override { Dispose(); }

  const J2534Version Version;

  int32_t GetNativeSize() const override;

  // Lays out one message: the protocol converted for the version, the flags unchanged, the data
  // behind the header; every other header field 0. Checks, in order, before anything is written:
  // no block (InvalidOperationException), no data (ArgumentException "data"), more data than the
  // version holds, and the protocol conversion (both ArgumentException).
  void Write(ProtocolID protocolId, TxFlags txFlags, std::span<const uint8_t> data);
  // The same with the message's protocol, flags and data; its ServiceIdOffset is not used.
  void Write(const PassThruTxMessage& message);
};

// Stores size (1 to 128, else ArgumentException "dataBufferSize" and nothing written) as the
// DataBufferSize field of the 05.00 PASSTHRU_MSG at message.
void SetDataBufferSize(Platform::NativeAddress message, int32_t size);

}  // namespace Velmar::J2534::Native
