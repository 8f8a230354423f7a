// The one place where a ProtocolID becomes the number a vendor library expects (by API version,
// for connecting or for messages) and where received numbers become ProtocolIDs again.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "j2534/ConnectFlags.h"
#include "j2534/PassThruConfig.h"
#include "j2534/ProtocolID.h"

namespace Velmar::J2534 {

struct NativeConnectProtocolV404 {
  uint32_t ProtocolId;
  // The channel gets its pins from J1962_PINS after connecting (CAN and ISO 15765 on 3/11).
  bool SelectPins;
};

struct NativeConnectProtocolV500 {
  uint32_t ProtocolId;
  // The J1962 pins named by the connect call's resource structure.
  std::vector<uint32_t> Pins;
};

class ProtocolIdConversions {
 public:
  ProtocolIdConversions() = delete;

  // Each raises ArgumentException("Invalid protocol ID: N") for a value outside its table.
  static NativeConnectProtocolV404 ToNativeV404ForConnect(ProtocolID protocol);
  static uint32_t ToNativeV404(ProtocolID protocol);
  static NativeConnectProtocolV500 ToNativeV500ForConnect(ProtocolID protocol, ConnectFlags flags);
  static uint32_t ToNativeV500(ProtocolID protocol);

  static ProtocolID FromNativeV404(uint32_t protocol) noexcept;
  static ProtocolID FromNativeV500(uint32_t protocol) noexcept;

  // J1962_PINS = 0x030B for the two pin-switched protocols, none for every other value.
  static std::optional<PassThruConfig> PinSelectionConfig(ProtocolID protocol) noexcept;
};

}  // namespace Velmar::J2534
