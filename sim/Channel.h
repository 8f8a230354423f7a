// One channel of the simulated device: a physical channel on a protocol, or (05.00) a logical
// ISO 15765 channel on a CAN channel. It holds what the device keeps per channel: protocol,
// pins, configuration, filters, receive queue, periodic messages, the functional-address
// table, and the ISO-TP state of the ECU on its bus.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "ChannelConfig.h"
#include "Message.h"
#include "MessageFilter.h"
#include "VirtualEcu.h"

namespace Sim {

struct PeriodicMessage {
  uint32_t Id = 0;
  Message Msg;
  uint32_t IntervalMs = 0;
};

// The addresses of a logical ISO 15765 channel (ISO15765_CHANNEL_DESCRIPTOR).
struct LogicalDescriptor {
  uint32_t LocalTxFlags = 0;
  uint32_t RemoteTxFlags = 0;
  std::array<uint8_t, 5> LocalAddress{};
  std::array<uint8_t, 5> RemoteAddress{};
};

class Channel {
 public:
  static constexpr size_t kRxCapacity = 1000;
  static constexpr size_t kMaxFilters = 10;
  static constexpr size_t kMaxPeriodic = 10;
  static constexpr size_t kMaxFunctionalAddresses = 32;

  Channel(uint32_t id, uint32_t deviceId, uint32_t protocol, uint32_t flags, uint32_t baudRate,
          std::vector<uint32_t> pins);
  Channel(uint32_t id, const Channel& physical, uint32_t protocol, uint32_t flags,
          const LogicalDescriptor& descriptor);

  uint32_t Id() const { return id_; }
  uint32_t DeviceId() const { return deviceId_; }
  uint32_t Protocol() const { return protocol_; }
  uint32_t Flags() const { return flags_; }
  ProtocolKind Kind() const { return kind_; }
  bool IsLogical() const { return logical_; }
  uint32_t PhysicalId() const { return physicalId_; }
  const LogicalDescriptor& Descriptor() const { return descriptor_; }
  const std::vector<uint32_t>& Pins() const { return pins_; }
  bool Loopback() const;
  // A pin-switched channel (0x8004/0x8005) sends nothing until J1962_PINS is set.
  bool PinsSelected() const;

  ChannelConfig& Config() { return config_; }
  const ChannelConfig& Config() const { return config_; }
  std::vector<MessageFilter>& Filters() { return filters_; }
  std::vector<PeriodicMessage>& Periodics() { return periodics_; }
  std::vector<uint8_t>& FunctionalTable() { return functionalTable_; }
  CanTransport& Transport() { return transport_; }

  // Whether a message from the bus gets past the channel's filters (or, for a logical channel,
  // its addresses). CAN and ISO 15765 channels without a pass or flow-control filter receive
  // nothing; the other protocols receive everything until a pass filter is set.
  bool Accepts(const Message& message) const;

  // Whether a message to send is addressed as the channel allows (logical channels: one of
  // the descriptor's two CAN ids).
  bool MaySend(const Message& message) const;

  // The receive queue; a message that finds it full is dropped and the overflow remembered.
  void Receive(Message message);
  std::deque<Message>& RxQueue() { return rx_; }
  bool TakeOverflow();

 private:
  uint32_t id_;
  uint32_t deviceId_;
  uint32_t protocol_;
  uint32_t flags_;
  ProtocolKind kind_;
  bool logical_ = false;
  uint32_t physicalId_ = 0;
  LogicalDescriptor descriptor_;
  std::vector<uint32_t> pins_;
  ChannelConfig config_;
  std::vector<MessageFilter> filters_;
  std::deque<Message> rx_;
  bool overflow_ = false;
  std::vector<PeriodicMessage> periodics_;
  std::vector<uint8_t> functionalTable_;
  CanTransport transport_;
};

}  // namespace Sim
