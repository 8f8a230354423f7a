// Steps of a client session that the server and end-to-end tests share: loading the simulated
// device, opening an ISO 15765 channel to its ECU on either API version, and asking the ECU.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ProxyClient.h"
#include "SimLibrary.h"

namespace TestSupport {

// Opcodes of the protocol, by name.
enum Op : int32_t {
  kLoadFromXml = 1, kOpen, kClose, kConnect, kDisconnect, kLogicalConnect, kLogicalDisconnect,
  kReadVersion, kWriteMessage, kReadMessages, kStartMessageFilter, kStopMessageFilter,
  kClearMessageFilters, kClearTxBuffer, kClearRxBuffer, kReadConfiguration, kSetConfiguration,
  kReadBatteryVoltage, kFiveBaudInit, kFastInit, kAddToFunctionalMessageLookupTable,
  kRemoveFromFunctionalMessageLookupTable, kStartPeriodicMessage, kStopPeriodicMessage,
};

constexpr int32_t kIso15765 = 6;

// An ISO 15765 channel to the ECU (0x7E0 -> 0x7E8): on 04.04 a channel with a flow-control
// filter, on 05.00 a CAN channel with one logical channel.
struct IsoChannel {
  int32_t ChannelId = 0;
  std::vector<int32_t> LogicalIds;
  // The channel that carries the messages (the logical one on 05.00).
  int32_t MessageChannel() const { return LogicalIds.empty() ? ChannelId : LogicalIds.front(); }
};

// LoadFromXml and Open; each must succeed.
void LoadAndOpen(Tarvik32Client::ProxyClient& client, SimApi api);
IsoChannel OpenIsoChannel(Tarvik32Client::ProxyClient& client, SimApi api);

// Sends one ISO 15765 request to the ECU (data after the 4-byte CAN id) and returns the
// WriteMessage response.
Tarvik32Client::Response WriteRequest(Tarvik32Client::ProxyClient& client, const IsoChannel& channel,
                                      const std::vector<uint8_t>& request);
// ReadMessages on the channel.
Tarvik32Client::Messages ReadReplies(Tarvik32Client::ProxyClient& client, const IsoChannel& channel, int32_t timeoutMs,
                                     int32_t maxMessages);

}  // namespace TestSupport
