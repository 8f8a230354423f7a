/*
 * Fills an SCHANNELSET block before PassThruSelect and reads the ready channel ids back after it.
 * Write stamps the count, the threshold and a pointer to the list at offset 12, then copies the
 * ids. TryReadChannels takes the count the library left at offset 0 and copies that many ids into
 * the caller's span.
 */
#include "j2534/native/NativeSChannelSetv5.h"

#include "j2534/Exception.h"
#include "j2534/native/NativeCopy.h"

namespace Velmar::J2534::Native {
namespace {

constexpr const char* kNotAllocated = "ChannelSet memory has not been allocated";

}  // namespace

NativeSChannelSetv5::NativeSChannelSetv5(int32_t numberOfChannels) : Count(numberOfChannels) {
  if (numberOfChannels < 1) throw ArgumentException("numberOfChannels");
}

void NativeSChannelSetv5::Write(uint32_t channelThreshold, std::span<const uint32_t> channelIds) {
  if (!IsAllocated()) throw InvalidOperationException(kNotAllocated);
  // An exact match is required, so every slot the header counts holds one of the caller's ids.
  if (channelIds.size() != static_cast<size_t>(Count)) {
    throw InvalidOperationException("Number of channels does not match expected size");
  }
  const Platform::NativeAddress block = Pointer();
  Platform::WriteInt32(block, 0, Count);
  Platform::WriteUInt32(block, 4, channelThreshold);
  // The list pointer at offset 8 points back into this same block, at offset 12.
  Platform::WriteUInt32(block, 8, static_cast<uint32_t>(ListPointer()));
  NativeCopy::CopyUInt32sToNative(ListPointer(), channelIds);
}

bool NativeSChannelSetv5::TryReadChannels(std::span<uint32_t>& buffer, bool keepWhenNone) const {
  if (!IsAllocated()) throw InvalidOperationException(kNotAllocated);
  // The count is read as signed, so a value with the top bit set is negative and takes the
  // no-channel path.
  const int32_t ready = Platform::ReadInt32(Pointer(), 0);
  // The block holds Count ids: a larger report must not read past it, whatever the buffer holds.
  if (ready > 0 && (static_cast<size_t>(ready) > buffer.size() || ready > Count)) {
    throw InvalidOperationException("Output channel buffer is too small.");
  }
  if (ready >= 1) {
    // For example, an 8-entry buffer and a count of 2 become a 2-entry span, and only list entries
    // 0 and 1 are copied.
    buffer = buffer.first(static_cast<size_t>(ready));
    NativeCopy::CopyUInt32sFromNative(ListPointer(), buffer);
    return true;
  }
  // With keepWhenNone the span comes back exactly as it was passed.
  if (!keepWhenNone) buffer = buffer.first(0);
  return false;
}

}  // namespace Velmar::J2534::Native
