// The arguments of the device commands, one small record per payload shape, each read from a
// command's payload by its static Read. The fields are read from the payload's first byte in
// their order, all of a record's fields before its checks; bytes after the last field are
// ignored, and a payload that ends inside a field raises EndOfStreamException. A command
// without payload raises the general error "Command payload was expected but not available".
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "j2534/ChannelTarget.h"
#include "j2534/ConfigParameter.h"
#include "j2534/ConnectFlags.h"
#include "j2534/ISO15765ChannelDescriptor.h"
#include "j2534/PassThruConfig.h"
#include "j2534/PassThruTxMessage.h"
#include "j2534/ProtocolID.h"
#include "j2534/ReadMessagesOptions.h"
#include "j2534/WriteMessageOptions.h"
#include "proxy/CommandPacket.h"

namespace Velmar::J2534::Proxy {

// Disconnect, LogicalDisconnect, ClearMessageFilters, ClearTxBuffer: the channel handle alone.
uint32_t ReadChannelIdArg(CommandPacket& command);

// ClearRxBuffer.
struct ClearRxBufferArgs {
  ChannelTarget Target;

  static ClearRxBufferArgs Read(CommandPacket& command);
};

// Connect.
struct ConnectArgs {
  ProtocolID ProtocolId{};
  ConnectFlags Flags{};
  uint32_t BaudRate = 0;

  static ConnectArgs Read(CommandPacket& command);
};

// LogicalConnect (API 05.00).
struct LogicalConnectArgs {
  uint32_t PhysicalChannelId = 0;
  uint32_t Flags = 0;
  ISO15765ChannelDescriptor Descriptor;

  static LogicalConnectArgs Read(CommandPacket& command);
};

// WriteMessage.
struct WriteMessageArgs {
  ChannelTarget Target;
  PassThruTxMessage Message;
  WriteMessageOptions Options;

  static WriteMessageArgs Read(CommandPacket& command);
};

// ReadMessages.
struct ReadMessagesArgs {
  ChannelTarget Target;
  ProtocolID ProtocolId{};
  ReadMessagesOptions Options;

  static ReadMessagesArgs Read(CommandPacket& command);
};

// StartMessageFilter. On the wire a flag byte follows the filter type; the flow-control message
// is there only when that byte is not 0, and is the empty message (no data) otherwise.
struct StartMessageFilterArgs {
  uint32_t ChannelId = 0;
  // The J2534 filter type; 3 is the flow-control filter.
  uint32_t FilterType = 0;
  PassThruTxMessage Mask;
  PassThruTxMessage Pattern;
  PassThruTxMessage FlowControl;

  static StartMessageFilterArgs Read(CommandPacket& command);
};

// StopMessageFilter (ItemId: the filter id), StopPeriodicMessage (the periodic message id).
struct ChannelItemArgs {
  uint32_t ChannelId = 0;
  uint32_t ItemId = 0;

  static ChannelItemArgs Read(CommandPacket& command);
};

// ReadConfiguration: 1 to 50 parameter ids.
class ReadConfigurationArgs {
 public:
  static constexpr int32_t MaxParameters = 50;

  // No array: ArgumentNullException("parameters"); none or more than 50 entries:
  // ArgumentException("parameters").
  ReadConfigurationArgs(uint32_t channelId, std::optional<std::vector<ConfigParameter>> parameters);

  uint32_t ChannelId = 0;
  std::vector<ConfigParameter> Parameters;

  // A count outside 1..50 is a general error before any id is read.
  static ReadConfigurationArgs Read(CommandPacket& command);
};

// SetConfiguration: 1 to 50 parameter/value pairs.
class SetConfigurationArgs {
 public:
  // The same checks and texts as ReadConfigurationArgs.
  SetConfigurationArgs(uint32_t channelId, std::optional<std::vector<PassThruConfig>> parameters);

  uint32_t ChannelId = 0;
  std::vector<PassThruConfig> Parameters;

  // The pairs as ReadPassThruConfigArray reads them; a count of 0 or below therefore ends in the
  // constructor's missing-argument error.
  static SetConfigurationArgs Read(CommandPacket& command);
};

// FiveBaudInit.
struct FiveBaudInitArgs {
  uint32_t ChannelId = 0;
  uint8_t EcuAddress = 0;

  static FiveBaudInitArgs Read(CommandPacket& command);
};

// FastInit.
struct FastInitArgs {
  uint32_t ChannelId = 0;
  PassThruTxMessage Message;

  static FastInitArgs Read(CommandPacket& command);
};

// AddToFunctionalMessageLookupTable, RemoveFromFunctionalMessageLookupTable: 1 to 8 addresses.
class FunctionalAddressArgs {
 public:
  static constexpr int32_t MaxAddresses = 8;

  // No array or an empty one: ArgumentException("functionalAddresses").
  FunctionalAddressArgs(uint32_t channelId, std::optional<std::vector<uint8_t>> functionalAddresses);

  uint32_t ChannelId = 0;
  std::vector<uint8_t> FunctionalAddresses;

  static FunctionalAddressArgs Read(CommandPacket& command);
};

// StartPeriodicMessage.
struct StartPeriodicMessageArgs {
  uint32_t ChannelId = 0;
  PassThruTxMessage Message;
  // Milliseconds.
  int32_t TimeInterval = 0;

  static StartPeriodicMessageArgs Read(CommandPacket& command);
};

}  // namespace Velmar::J2534::Proxy
