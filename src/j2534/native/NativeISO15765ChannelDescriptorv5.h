// ISO15765_CHANNEL_DESCRIPTOR (API 05.00), for PassThruLogicalConnect: LocalTxFlags 0,
// RemoteTxFlags 4, LocalAddress 8..12, RemoteAddress 13..17; 18 bytes, no padding at the end.
#pragma once

#include <cstdint>

#include "j2534/ISO15765ChannelDescriptor.h"
#include "j2534/native/NativeMemoryObject.h"

namespace Velmar::J2534::Native {

class NativeISO15765ChannelDescriptorv5 final : public NativeMemoryObject {
 public:
  static constexpr int32_t NativeSize = 18;

  NativeISO15765ChannelDescriptorv5() = default;
  ~NativeISO15765ChannelDescriptorv5() override { Dispose(); }

  int32_t GetNativeSize() const override { return NativeSize; }

  // Each address must be exactly 5 bytes (ArgumentException "LocalAddress" / "RemoteAddress",
  // before anything is written).
  void Write(const ISO15765ChannelDescriptor& descriptor);
};

}  // namespace Velmar::J2534::Native
