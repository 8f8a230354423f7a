/*
 * Each command's arguments are read from its payload stream in wire order. Integers come from
 * StreamEncoding::ReadInt32 and are taken as unsigned or as enum values, single bytes come from
 * ReadByte, and composite parts come from the Read of their own types, each leaving the stream
 * after its bytes. Reordering two reads in a function therefore changes the expected wire format.
 * The array records check their size in their constructors through CheckedParameters or their own
 * test, so records built in code meet the same limits as those read from the wire.
 */
#include "proxy/CommandArgs.h"

#include <string>

#include "j2534/Exception.h"
#include "j2534/StreamEncoding.h"
#include "proxy/PassThruConfigArray.h"

namespace Velmar::J2534::Proxy {

namespace {

// The four bytes are reinterpreted, not range-checked: -1 on the wire becomes 4294967295.
uint32_t ReadUInt32(ByteStream& stream) { return static_cast<uint32_t>(StreamEncoding::ReadInt32(stream)); }

// A one-byte field; the end of the payload is an end-of-stream error like inside any field.
uint8_t ReadByte(ByteStream& stream) {
  uint8_t value = 0;
  StreamEncoding::ReadExactly(stream, std::span<uint8_t>(&value, 1));
  return value;
}

template <typename Element>
std::vector<Element> CheckedParameters(std::optional<std::vector<Element>> parameters, int32_t maximum) {
  // Returns the vector only if it is present and holds 1 to maximum entries. With maximum 50, a
  // count of 0 or 51 throws ArgumentException, and no vector at all throws ArgumentNullException.
  if (!parameters) throw ArgumentNullException("parameters");
  if (parameters->empty() || parameters->size() > static_cast<size_t>(maximum)) {
    throw ArgumentException("parameters");
  }
  return std::move(*parameters);
}

}  // namespace

uint32_t ReadChannelIdArg(CommandPacket& command) { return ReadUInt32(command.Payload()); }

ClearRxBufferArgs ClearRxBufferArgs::Read(CommandPacket& command) {
  return ClearRxBufferArgs{ChannelTarget::Read(command.Payload())};
}

ConnectArgs ConnectArgs::Read(CommandPacket& command) {
  MemoryStream& payload = command.Payload();
  // No check here that the value names a known protocol or known flags.
  const auto protocolId = static_cast<ProtocolID>(StreamEncoding::ReadInt32(payload));
  const auto flags = static_cast<ConnectFlags>(StreamEncoding::ReadInt32(payload));
  const uint32_t baudRate = ReadUInt32(payload);
  return ConnectArgs{protocolId, flags, baudRate};
}

LogicalConnectArgs LogicalConnectArgs::Read(CommandPacket& command) {
  MemoryStream& payload = command.Payload();
  const uint32_t physicalChannelId = ReadUInt32(payload);
  const uint32_t flags = ReadUInt32(payload);
  return LogicalConnectArgs{physicalChannelId, flags, ISO15765ChannelDescriptor::Read(payload)};
}

WriteMessageArgs WriteMessageArgs::Read(CommandPacket& command) {
  MemoryStream& payload = command.Payload();
  ChannelTarget target = ChannelTarget::Read(payload);
  PassThruTxMessage message = PassThruTxMessage::Read(payload);
  // A braced list is evaluated left to right, so the options are read after the message, as on the
  // wire.
  return WriteMessageArgs{std::move(target), std::move(message), WriteMessageOptions::Read(payload)};
}

ReadMessagesArgs ReadMessagesArgs::Read(CommandPacket& command) {
  MemoryStream& payload = command.Payload();
  ChannelTarget target = ChannelTarget::Read(payload);
  const auto protocolId = static_cast<ProtocolID>(StreamEncoding::ReadInt32(payload));
  return ReadMessagesArgs{std::move(target), protocolId, ReadMessagesOptions::Read(payload)};
}

StartMessageFilterArgs StartMessageFilterArgs::Read(CommandPacket& command) {
  MemoryStream& payload = command.Payload();
  const uint32_t channelId = ReadUInt32(payload);
  const uint32_t filterType = ReadUInt32(payload);
  // Any nonzero flag byte, 0x01 or 0xFF alike, means a flow-control message follows.
  const bool hasFlowControl = ReadByte(payload) != 0;
  PassThruTxMessage mask = PassThruTxMessage::Read(payload);
  PassThruTxMessage pattern = PassThruTxMessage::Read(payload);
  // Without the flag, no bytes are consumed for the flow-control message and it stays
  // default-constructed.
  PassThruTxMessage flowControl = hasFlowControl ? PassThruTxMessage::Read(payload) : PassThruTxMessage();
  return StartMessageFilterArgs{channelId, filterType, std::move(mask), std::move(pattern), std::move(flowControl)};
}

ChannelItemArgs ChannelItemArgs::Read(CommandPacket& command) {
  MemoryStream& payload = command.Payload();
  const uint32_t channelId = ReadUInt32(payload);
  return ChannelItemArgs{channelId, ReadUInt32(payload)};
}

ReadConfigurationArgs::ReadConfigurationArgs(uint32_t channelId, std::optional<std::vector<ConfigParameter>> parameters)
    : ChannelId(channelId), Parameters(CheckedParameters(std::move(parameters), MaxParameters)) {}

ReadConfigurationArgs ReadConfigurationArgs::Read(CommandPacket& command) {
  MemoryStream& payload = command.Payload();
  const uint32_t channelId = ReadUInt32(payload);
  const int32_t count = StreamEncoding::ReadInt32(payload);
  // The count is checked before the vector is sized, so 0 or 51 throws "Invalid ConfigParameter
  // array size of 51" without allocating or reading any id.
  if (count < 1 || count > MaxParameters) {
    throw Exception("Invalid ConfigParameter array size of " + std::to_string(count));
  }
  std::vector<ConfigParameter> parameters(static_cast<size_t>(count));
  // Each id takes four bytes, so 3 parameters read 12 bytes after the count.
  for (ConfigParameter& parameter : parameters) parameter = static_cast<ConfigParameter>(StreamEncoding::ReadInt32(payload));
  return ReadConfigurationArgs(channelId, std::move(parameters));
}

SetConfigurationArgs::SetConfigurationArgs(uint32_t channelId, std::optional<std::vector<PassThruConfig>> parameters)
    : ChannelId(channelId), Parameters(CheckedParameters(std::move(parameters), MaxPassThruConfigCount)) {}

SetConfigurationArgs SetConfigurationArgs::Read(CommandPacket& command) {
  MemoryStream& payload = command.Payload();
  const uint32_t channelId = ReadUInt32(payload);
  // The channel is read into a local first: the arguments of a parenthesised call are evaluated in
  // no fixed order, so an inline read could come after the array.
  return SetConfigurationArgs(channelId, ReadPassThruConfigArray(payload));
}

FiveBaudInitArgs FiveBaudInitArgs::Read(CommandPacket& command) {
  MemoryStream& payload = command.Payload();
  const uint32_t channelId = ReadUInt32(payload);
  return FiveBaudInitArgs{channelId, ReadByte(payload)};
}

FastInitArgs FastInitArgs::Read(CommandPacket& command) {
  MemoryStream& payload = command.Payload();
  const uint32_t channelId = ReadUInt32(payload);
  return FastInitArgs{channelId, PassThruTxMessage::Read(payload)};
}

FunctionalAddressArgs::FunctionalAddressArgs(uint32_t channelId, std::optional<std::vector<uint8_t>> functionalAddresses)
    : ChannelId(channelId) {
  // A missing array and an empty one both raise ArgumentException, not ArgumentNullException. This
  // constructor sets no upper bound itself.
  if (!functionalAddresses || functionalAddresses->empty()) throw ArgumentException("functionalAddresses");
  FunctionalAddresses = std::move(*functionalAddresses);
}

FunctionalAddressArgs FunctionalAddressArgs::Read(CommandPacket& command) {
  MemoryStream& payload = command.Payload();
  const uint32_t channelId = ReadUInt32(payload);
  // The limit of 8 addresses is passed to ReadBytes, and the channel is read first for the same
  // ordering reason as above.
  return FunctionalAddressArgs(channelId, StreamEncoding::ReadBytes(payload, MaxAddresses));
}

StartPeriodicMessageArgs StartPeriodicMessageArgs::Read(CommandPacket& command) {
  MemoryStream& payload = command.Payload();
  const uint32_t channelId = ReadUInt32(payload);
  PassThruTxMessage message = PassThruTxMessage::Read(payload);
  // The interval follows the message and is read last through the braced list's left-to-right
  // order.
  return StartPeriodicMessageArgs{channelId, std::move(message), StreamEncoding::ReadInt32(payload)};
}

}  // namespace Velmar::J2534::Proxy
