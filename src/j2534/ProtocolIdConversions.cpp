/*
 * Maps ProtocolIDs to vendor numbers and back. For API 04.04 the standard ids 1 to 10 pass
 * unchanged, and the two pin-switched ids get their own numbers plus a J1962_PINS setting after
 * connecting. For API 05.00 the connect form names the pins directly, and the message number for
 * ISO 15765 differs from its connect number.
 */
#include "j2534/ProtocolIdConversions.h"

#include <string>

#include "j2534/Exception.h"

namespace Velmar::J2534 {
namespace {

constexpr uint32_t kPinSwitchedCanV404 = 0x8004;
constexpr uint32_t kPinSwitchedIso15765V404 = 0x8005;
constexpr uint32_t kIso15765V500 = 0x200;
constexpr uint32_t kCanV500 = 5;
constexpr uint32_t kSciV500 = 7;
constexpr int32_t kPins3And11 = 0x030B;

[[noreturn]] void ThrowInvalid(ProtocolID protocol) {
  throw ArgumentException("Invalid protocol ID: " + std::to_string(static_cast<int32_t>(protocol)));
}

bool IsStandard(ProtocolID protocol) {
  const int32_t value = static_cast<int32_t>(protocol);
  return value >= 1 && value <= 10;
}

}  // namespace

NativeConnectProtocolV404 ProtocolIdConversions::ToNativeV404ForConnect(ProtocolID protocol) {
  if (IsStandard(protocol)) return {static_cast<uint32_t>(protocol), false};
  if (protocol == ProtocolID::CAN_3_11) return {kPinSwitchedCanV404, true};
  if (protocol == ProtocolID::ISO15765_3_11) return {kPinSwitchedIso15765V404, true};
  ThrowInvalid(protocol);
}

uint32_t ProtocolIdConversions::ToNativeV404(ProtocolID protocol) {
  // Messages on a pin-switched channel carry 0x8004 or 0x8005; the SelectPins part is dropped.
  return ToNativeV404ForConnect(protocol).ProtocolId;
}

NativeConnectProtocolV500 ProtocolIdConversions::ToNativeV500ForConnect(ProtocolID protocol, ConnectFlags flags) {
  // With K_LINE_ONLY, ISO 9141 and ISO 14230 connect on pin 7 alone instead of pins 7 and 15.
  const bool kLineOnly = (static_cast<uint32_t>(flags) & static_cast<uint32_t>(ConnectFlags::K_LINE_ONLY)) != 0;
  switch (protocol) {
    case ProtocolID::J1850VPW: return {1, {2}};
    case ProtocolID::J1850PWM: return {2, {2, 10}};
    case ProtocolID::ISO9141: return {3, kLineOnly ? std::vector<uint32_t>{7} : std::vector<uint32_t>{7, 15}};
    case ProtocolID::ISO14230: return {4, kLineOnly ? std::vector<uint32_t>{7} : std::vector<uint32_t>{7, 15}};
    case ProtocolID::CAN: return {kCanV500, {6, 14}};
    // ISO 15765 connects with the CAN number 5, while ToNativeV500 gives its messages 0x200.
    case ProtocolID::ISO15765: return {kCanV500, {6, 14}};
    case ProtocolID::SCI_A_ENGINE: return {kSciV500, {7, 6}};
    case ProtocolID::SCI_A_TRANS: return {kSciV500, {14, 7}};
    case ProtocolID::SCI_B_ENGINE: return {kSciV500, {7, 12}};
    case ProtocolID::SCI_B_TRANS: return {kSciV500, {15, 9}};
    case ProtocolID::CAN_3_11: return {kCanV500, {3, 11}};
    case ProtocolID::ISO15765_3_11: return {kCanV500, {3, 11}};
  }
  // Reached by any value the switch does not name, such as one cast from a stream integer.
  ThrowInvalid(protocol);
}

uint32_t ProtocolIdConversions::ToNativeV500(ProtocolID protocol) {
  const int32_t value = static_cast<int32_t>(protocol);
  if (value >= 1 && value <= 5) return static_cast<uint32_t>(value);
  if (value == 6) return kIso15765V500;
  // All four SCI ids share number 7, so FromNativeV500 turns 7 back into SCI_A_ENGINE whichever
  // SCI id was sent.
  if (value >= 7 && value <= 10) return kSciV500;
  if (protocol == ProtocolID::CAN_3_11) return kCanV500;
  if (protocol == ProtocolID::ISO15765_3_11) return kIso15765V500;
  ThrowInvalid(protocol);
}

ProtocolID ProtocolIdConversions::FromNativeV404(uint32_t protocol) noexcept {
  // A plain cast, so a number with no enum member, such as 0x8004, becomes an unnamed ProtocolID.
  return static_cast<ProtocolID>(protocol);
}

ProtocolID ProtocolIdConversions::FromNativeV500(uint32_t protocol) noexcept {
  if (protocol == kIso15765V500) return ProtocolID::ISO15765;
  return static_cast<ProtocolID>(protocol);
}

std::optional<PassThruConfig> ProtocolIdConversions::PinSelectionConfig(ProtocolID protocol) noexcept {
  if (protocol == ProtocolID::CAN_3_11 || protocol == ProtocolID::ISO15765_3_11) {
    // 0x030B holds pin 3 in the high byte and pin 11 in the low byte.
    return PassThruConfig(ConfigParameter::J1962_PINS, kPins3And11);
  }
  return std::nullopt;
}

}  // namespace Velmar::J2534
