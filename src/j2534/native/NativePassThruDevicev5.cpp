/*
 * Reads back an SDEVICE block that the library has filled. ReadFromNative refreshes the stored
 * name and the six status words; NativeDeviceName gives the name's raw bytes. Both need the block.
 */
#include "j2534/native/NativePassThruDevicev5.h"

#include "j2534/Exception.h"
#include "j2534/native/NativeCopy.h"

namespace Velmar::J2534::Native {

void NativePassThruDevicev5::ReadFromNative() {
  if (!IsAllocated()) throw InvalidOperationException("SDevice memory has not been allocated");
  const Platform::NativeAddress block = Pointer();
  // Capping the name at 80 bytes keeps a name without a zero byte from running into
  // DeviceAvailable at offset 80.
  DeviceName = NativeCopy::CopyAnsiTextFromNative(block, static_cast<size_t>(DeviceNameSize));
  DeviceAvailable = Platform::ReadUInt32(block, 80);
  DeviceDLLFWStatus = Platform::ReadUInt32(block, 84);
  DeviceConnectMedia = Platform::ReadUInt32(block, 88);
  DeviceConnectSpeed = Platform::ReadUInt32(block, 92);
  DeviceSignalQuality = Platform::ReadUInt32(block, 96);
  DeviceSignalStrength = Platform::ReadUInt32(block, 100);
}

std::string NativePassThruDevicev5::NativeDeviceName() const {
  if (!IsAllocated()) throw InvalidOperationException("SDevice memory has not been allocated");
  return NativeCopy::CopyAnsiBytesFromNative(Pointer(), static_cast<size_t>(DeviceNameSize));
}

}  // namespace Velmar::J2534::Native
