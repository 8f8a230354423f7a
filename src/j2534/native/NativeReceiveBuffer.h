// The device's receive area: 25 PASSTHRU_MSG that PassThruReadMsgs fills, reused by every read.
//   04.04 (103800 bytes): 25 messages of 4152 bytes back to back (fields as NativePassThruTxMsg).
//   05.00 (26500 bytes):  25 headers of 36 bytes (offsets 0..899), then 25 data areas of 1024
//                         bytes from offset 900; header n points at data area n.
// It is set up once, when its block is allocated, and never cleared between reads.
#pragma once

#include <cstdint>

#include "j2534/J2534Version.h"
#include "j2534/PassThruRxMessage.h"
#include "j2534/native/NativeMemoryObject.h"

namespace Velmar::J2534::Native {

class NativeReceiveBuffer final : public NativeMemoryObject {
 public:
  static constexpr int32_t Capacity = 25;
  static constexpr int32_t NativeSizeV404 = 103800;
  static constexpr int32_t NativeSizeV500 = 26500;
  static constexpr int32_t MessageSizeV404 = 4152;
  static constexpr int32_t MaxDataSizeV404 = 4128;
  static constexpr int32_t HeaderSizeV500 = 36;
  static constexpr int32_t DataAreaOffsetV500 = 900;
  static constexpr int32_t DataAreaSizeV500 = 1024;

  explicit NativeReceiveBuffer(J2534Version version) : Version(version) {}
  ~NativeReceiveBuffer() override { Dispose(); }

  const J2534Version Version;

  int32_t GetNativeSize() const override;

  // The address of message 0, allocating the area zero-filled (and, for 05.00, pointing each
  // header at its data area) on first use; later calls change nothing.
  Platform::NativeAddress Prepare();
  // Start of the 05.00 data areas: block + 900.
  Platform::NativeAddress DataArea() const noexcept { return Pointer() + DataAreaOffsetV500; }

  // Decodes message messageNumber (0 to 24) as the library left it. Raises
  // InvalidOperationException without a block, ArgumentException("messageNumber") out of range,
  // and Exception("An invalid data length of N was received") for a length the message cannot
  // hold.
  PassThruRxMessage GetMessage(int32_t messageNumber) const;
};

}  // namespace Velmar::J2534::Native
