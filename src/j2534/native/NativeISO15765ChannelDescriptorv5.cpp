/*
 * Lays an ISO 15765 channel descriptor into its 18-byte block. The block and both address lengths
 * are checked first; then two flag words and two 5-byte addresses are written.
 */
#include "j2534/native/NativeISO15765ChannelDescriptorv5.h"

#include "j2534/Exception.h"
#include "j2534/native/NativeCopy.h"

namespace Velmar::J2534::Native {

void NativeISO15765ChannelDescriptorv5::Write(const ISO15765ChannelDescriptor& descriptor) {
  if (!IsAllocated()) throw InvalidOperationException("ISO15765ChannelDescriptor memory has not been allocated");
  if (descriptor.LocalAddress.size() != ISO15765ChannelDescriptor::AddressSize) throw ArgumentException("LocalAddress");
  // Every check comes before the first write, so a rejected descriptor leaves the block as it was.
  if (descriptor.RemoteAddress.size() != ISO15765ChannelDescriptor::AddressSize) throw ArgumentException("RemoteAddress");
  const Platform::NativeAddress block = Pointer();
  Platform::WriteUInt32(block, 0, descriptor.LocalTxFlags);
  Platform::WriteUInt32(block, 4, descriptor.RemoteTxFlags);
  NativeCopy::CopyBytesToNative(block + 8, descriptor.LocalAddress);
  // Offset 13 is 8 + 5, so the remote address directly follows the local one.
  NativeCopy::CopyBytesToNative(block + 13, descriptor.RemoteAddress);
}

}  // namespace Velmar::J2534::Native
