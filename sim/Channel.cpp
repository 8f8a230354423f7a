// A channel of the simulated device: acceptance rules and the receive queue.
#include "Channel.h"

#include <utility>

#include "SimJ2534.h"

namespace Sim {
namespace {

// Only these two protocols get a J1962_PINS parameter and the send gate in PinsSelected.
bool IsPinSwitched(uint32_t protocol) {
  return protocol == SimJ2534::Protocol::CAN_PS || protocol == SimJ2534::Protocol::ISO15765_PS;
}

// Descriptor addresses are read with the same CanId used on message data, so both sides of the
// comparisons in Accepts and MaySend are formed alike.
uint32_t AddressId(const std::array<uint8_t, 5>& address) { return CanId(address); }

}  // namespace

// A physical channel's configuration takes DATA_RATE from the baud rate it was opened with, and
// J1962_PINS only when pin-switched.
Channel::Channel(uint32_t id, uint32_t deviceId, uint32_t protocol, uint32_t flags, uint32_t baudRate,
                 std::vector<uint32_t> pins)
    : id_(id),
      deviceId_(deviceId),
      protocol_(protocol),
      flags_(flags),
      kind_(KindOf(protocol)),
      pins_(std::move(pins)),
      config_(kind_, protocol, baudRate, false, IsPinSwitched(protocol)) {}

// A logical channel takes device and pins from its physical channel, is always ISO 15765, and its
// configuration has no DATA_RATE and no J1962_PINS.
Channel::Channel(uint32_t id, const Channel& physical, uint32_t protocol, uint32_t flags,
                 const LogicalDescriptor& descriptor)
    : id_(id),
      deviceId_(physical.DeviceId()),
      protocol_(protocol),
      flags_(flags),
      kind_(ProtocolKind::Iso15765),
      logical_(true),
      physicalId_(physical.Id()),
      descriptor_(descriptor),
      pins_(physical.Pins()),
      config_(ProtocolKind::Iso15765, protocol, 0, true, false) {}

bool Channel::Loopback() const { return config_.Value(ParamId(ConfigParameter::LOOPBACK)) != 0; }

bool Channel::PinsSelected() const {
  return !IsPinSwitched(protocol_) || config_.Value(ParamId(ConfigParameter::J1962_PINS)) != 0;
}

bool Channel::Accepts(const Message& message) const {
  // Logical channels ignore filters entirely; only the descriptor's local or remote CAN id gets
  // through.
  if (logical_) {
    const uint32_t id = CanId(message.Data);
    return id == AddressId(descriptor_.LocalAddress) || id == AddressId(descriptor_.RemoteAddress);
  }
  bool anyPass = false;
  bool passed = false;
  for (const MessageFilter& filter : filters_) {
    const bool match = filter.Matches(message.Data);
    if (filter.Type == SimJ2534::FilterType::BLOCK) {
      // A matching block filter rejects at once, wherever it sits in the list relative to pass
      // filters.
      if (match) return false;
    } else {
      // Every filter type other than BLOCK counts here as a pass filter.
      anyPass = true;
      passed = passed || match;
    }
  }
  // With no pass filter, CAN and ISO 15765 receive nothing while other protocols receive
  // everything not already blocked.
  if (!anyPass) return kind_ != ProtocolKind::Can && kind_ != ProtocolKind::Iso15765;
  return passed;
}

bool Channel::MaySend(const Message& message) const {
  if (!logical_) return true;
  const uint32_t id = CanId(message.Data);
  return id == AddressId(descriptor_.LocalAddress) || id == AddressId(descriptor_.RemoteAddress);
}

void Channel::Receive(Message message) {
  // The new message is dropped instead of evicting older ones, so a full queue keeps its first
  // 1000 messages.
  if (rx_.size() >= kRxCapacity) {
    overflow_ = true;
    return;
  }
  rx_.push_back(std::move(message));
}

// Reading clears the flag, so each overflow is reported once.
bool Channel::TakeOverflow() { return std::exchange(overflow_, false); }

}  // namespace Sim
