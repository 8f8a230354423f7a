// SDEVICE (API 05.00), filled by PassThruGetNextDevice: the device name as a NUL-terminated ANSI
// text in bytes 0..79, then DeviceAvailable 80, DeviceDLLFWStatus 84, DeviceConnectMedia 88,
// DeviceConnectSpeed 92, DeviceSignalQuality 96, DeviceSignalStrength 100; 104 bytes. The object
// keeps a copy of the fields from the last read-back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "j2534/native/NativeMemoryObject.h"

namespace Velmar::J2534::Native {

class NativePassThruDevicev5 final : public NativeMemoryObject {
 public:
  static constexpr int32_t NativeSize = 104;
  static constexpr int32_t DeviceNameSize = 80;

  NativePassThruDevicev5() = default;
  ~NativePassThruDevicev5() override { Dispose(); }

  // None until the first read-back.
  std::optional<std::string> DeviceName;
  uint32_t DeviceAvailable = 0;
  uint32_t DeviceDLLFWStatus = 0;
  uint32_t DeviceConnectMedia = 0;
  uint32_t DeviceConnectSpeed = 0;
  uint32_t DeviceSignalQuality = 0;
  uint32_t DeviceSignalStrength = 0;

  int32_t GetNativeSize() const override { return NativeSize; }

  // Copies the fields out of the block. The name ends at its first zero byte, or at the end of
  // its 80 bytes when the library left none there.
  void ReadFromNative();

  // The device name in the block as the library wrote it, in its ANSI code page: the name to
  // hand back to the library (converting the text back need not give the same bytes).
  std::string NativeDeviceName() const;
};

}  // namespace Velmar::J2534::Native
