// The 23 operations of a pass-thru device, in the order of their command codes (2 to 24).
// The command handlers call a device only through this interface.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "j2534/ChannelTarget.h"
#include "j2534/ConfigParameter.h"
#include "j2534/ConnectFlags.h"
#include "j2534/ISO15765ChannelDescriptor.h"
#include "j2534/PassThruConfig.h"
#include "j2534/PassThruRxMessage.h"
#include "j2534/PassThruRxMessages.h"
#include "j2534/PassThruTxMessage.h"
#include "j2534/PassThruVersion.h"
#include "j2534/ProtocolID.h"
#include "j2534/ReadMessagesOptions.h"
#include "j2534/WriteMessageOptions.h"

namespace Velmar::J2534 {

// Each call that returns an id hands back a handle for later calls. Connect gives a channel id for
// the per-channel operations. LogicalConnect gives an id that a ChannelTarget carries in
// LogicalChannelIds. StartMessageFilter and StartPeriodicMessage give ids for the matching Stop
// call on the same channel.
class IPassThruDevice {
 public:
  virtual ~IPassThruDevice() = default;

  // Reports through its result whether a device could be opened.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual uint32_t Connect(ProtocolID protocol, ConnectFlags flags, uint32_t baudRate) = 0;
  virtual void Disconnect(uint32_t channelId) = 0;
  virtual uint32_t LogicalConnect(uint32_t physicalChannelId, uint32_t flags,
                                  const ISO15765ChannelDescriptor& descriptor) = 0;
  virtual void LogicalDisconnect(uint32_t logicalChannelId) = 0;
  virtual PassThruVersion ReadVersion() = 0;
  // The target chooses between the physical channel and its logical channels. The bool result
  // tells whether the message was written.
  virtual bool WriteMessage(const ChannelTarget& target, const PassThruTxMessage& message,
                            const WriteMessageOptions& options) = 0;
  // The result is a batch of messages rather than a single one.
  virtual PassThruRxMessages ReadMessages(ProtocolID protocol, const ChannelTarget& target,
                                          const ReadMessagesOptions& options) = 0;
  virtual uint32_t StartMessageFilter(uint32_t channelId, uint32_t filterType, const PassThruTxMessage& mask,
                                      const PassThruTxMessage& pattern, const PassThruTxMessage& flowControl) = 0;
  virtual void StopMessageFilter(uint32_t channelId, uint32_t filterId) = 0;
  virtual void ClearMessageFilters(uint32_t channelId) = 0;
  virtual void ClearTxBuffer(uint32_t channelId) = 0;
  virtual void ClearRxBuffer(const ChannelTarget& target) = 0;
  // An absent list is a distinct input from an empty one, so the implementation can tell them
  // apart and reject each.
  virtual std::vector<PassThruConfig> ReadConfiguration(
      uint32_t channelId, const std::optional<std::vector<ConfigParameter>>& parameters) = 0;
  virtual void SetConfiguration(uint32_t channelId, const std::optional<std::vector<PassThruConfig>>& parameters) = 0;
  virtual double ReadBatteryVoltage() = 0;
  // Takes one ECU address byte and returns the two bytes of the device's answer packed into a
  // 16-bit value.
  virtual uint16_t FiveBaudInit(uint32_t channelId, uint8_t ecuAddress) = 0;
  // Sends one message and returns the single message received in reply.
  virtual PassThruRxMessage FastInit(uint32_t channelId, const PassThruTxMessage& message) = 0;
  // The optional list of functional addresses is checked by the implementation, as in the
  // configuration calls.
  virtual void AddToFunctionalMessageLookupTable(uint32_t channelId,
                                                 const std::optional<std::vector<uint8_t>>& functionalAddresses) = 0;
  virtual void RemoveFromFunctionalMessageLookupTable(
      uint32_t channelId, const std::optional<std::vector<uint8_t>>& functionalAddresses) = 0;
  virtual uint32_t StartPeriodicMessage(uint32_t channelId, const PassThruTxMessage& message,
                                        uint32_t timeInterval) = 0;
  virtual void StopPeriodicMessage(uint32_t channelId, uint32_t messageId) = 0;
};

}  // namespace Velmar::J2534
