#include "j2534/native/NativePassThruDevicev5.h"

#include <cstring>
#include <string_view>

#include "j2534/Exception.h"
#include "platform/AnsiText.h"

namespace Velmar::J2534::Native {

void NativePassThruDevicev5::ReadFromNative() {
  if (!IsAllocated()) throw InvalidOperationException("SDevice memory has not been allocated");
  const Platform::NativeAddress block = Pointer();
  const auto* name = static_cast<const char*>(Platform::ToPointer(block));
  const void* terminator = std::memchr(name, 0, DeviceNameSize);
  const size_t length = terminator != nullptr ? static_cast<size_t>(static_cast<const char*>(terminator) - name)
                                              : static_cast<size_t>(DeviceNameSize);
  DeviceName = Platform::FromAnsi(std::string_view(name, length));
  DeviceAvailable = Platform::ReadUInt32(block, 80);
  DeviceDLLFWStatus = Platform::ReadUInt32(block, 84);
  DeviceConnectMedia = Platform::ReadUInt32(block, 88);
  DeviceConnectSpeed = Platform::ReadUInt32(block, 92);
  DeviceSignalQuality = Platform::ReadUInt32(block, 96);
  DeviceSignalStrength = Platform::ReadUInt32(block, 100);
}

}  // namespace Velmar::J2534::Native
