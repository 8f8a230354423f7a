// SCHANNELSET (API 05.00) with its channel list behind it in the same block, for PassThruSelect:
// ChannelCount 0, ChannelThreshold 4, ChannelList 8 (-> block + 12), then the channel ids from
// offset 12. PassThruSelect rewrites the count and puts the ready channels first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "j2534/native/NativeMemoryObject.h"

namespace Velmar::J2534::Native {

class NativeSChannelSetv5 final : public NativeMemoryObject {
 public:
  // Below 1: ArgumentException("numberOfChannels").
  explicit NativeSChannelSetv5(int32_t numberOfChannels);
  ~NativeSChannelSetv5() override { Dispose(); }

  const int32_t Count;

  int32_t GetNativeSize() const override { return BlockSize(12, 4, Count); }
  Platform::NativeAddress ListPointer() const noexcept { return Pointer() + 12; }

  // The ids must number Count (else InvalidOperationException, nothing written).
  void Write(uint32_t channelThreshold, std::span<const uint32_t> channelIds);

  // The ready channels the library left in the set: when ChannelCount is 1 or more, the buffer
  // is shortened to exactly those ids and the result is true (more than the buffer or the set
  // holds is an InvalidOperationException). Otherwise false, and the buffer is emptied unless
  // keepWhenNone. The buffer is the caller's storage (a select needs no heap for it).
  bool TryReadChannels(std::span<uint32_t>& buffer, bool keepWhenNone) const;
};

}  // namespace Velmar::J2534::Native
