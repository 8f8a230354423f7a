/*
 * Runs the protocol steps of a client session as ProxyClient calls with payloads built by
 * PayloadWriter. Expect turns an unexpected status into std::runtime_error, so a failed step ends
 * the test there. WriteRequest alone returns its response unchecked. The IsoChannel from
 * OpenIsoChannel supplies the channel and logical ids that WriteRequest and ReadReplies target.
 */
#include "SessionSteps.h"

#include <stdexcept>

#include "HexBytes.h"
#include "SimDefinition.h"

namespace TestSupport {

using Tarvik32Client::PayloadWriter;
using Tarvik32Client::ProxyClient;
using Tarvik32Client::Response;

namespace {
Response Expect(Response response, int32_t status, const char* what) {
  if (response.Status != status) {
    std::string detail = what + std::string(": status ") + std::to_string(response.Status);
    // Only statuses 3 and 4 add the response's error message to the text.
    if (response.Status == 3 || response.Status == 4) detail += " " + response.ErrorMessage();
    throw std::runtime_error(detail);
  }
  return response;
}
}  // namespace

void LoadAndOpen(ProxyClient& client, SimApi api) {
  Expect(client.Call(kLoadFromXml, Utf8Bytes(SimDefinitionXml(api))), 1, "LoadFromXml");
  Expect(client.Call(kOpen), 1, "Open");
}

IsoChannel OpenIsoChannel(ProxyClient& client, SimApi api) {
  IsoChannel channel;
  const Response connect =
      Expect(client.Call(kConnect, PayloadWriter().Int32(kIso15765).Int32(0).Int32(500000).Data()), 1, "Connect");
  channel.ChannelId = connect.Value();
  if (api == SimApi::V0404) {
    PayloadWriter filter;
    filter.Int32(channel.ChannelId).Int32(3).Byte(1);
    // The three filter messages are mask, pattern and flow-control id, so replies from 0x7E8 pass
    // and flow control goes to 0x7E0.
    filter.TxMessage(kIso15765, 0, 0, Hex("FFFFFFFF"));
    filter.TxMessage(kIso15765, 0, 0, Hex("000007E8"));
    filter.TxMessage(kIso15765, 0, 0, Hex("000007E0"));
    Expect(client.Call(kStartMessageFilter, filter.Data()), 1, "StartMessageFilter");
  } else {
    PayloadWriter logical;
    // The logical channel is bound to the 0x7E0 request and 0x7E8 reply addresses; later messages
    // target its id.
    logical.Int32(channel.ChannelId).Int32(0).Int32(0).Int32(0).Bytes(Hex("000007E000")).Bytes(Hex("000007E800"));
    channel.LogicalIds.push_back(
        Expect(client.Call(kLogicalConnect, logical.Data()), 1, "LogicalConnect").Value());
  }
  return channel;
}

Response WriteRequest(ProxyClient& client, const IsoChannel& channel, const std::vector<uint8_t>& request) {
  PayloadWriter write;
  write.Target(channel.ChannelId, channel.LogicalIds);
  // The request is prefixed with CAN id 0x7E0, so a request 3E 00 is sent as 00 00 07 E0 3E 00.
  write.TxMessage(kIso15765, 0, 4, Concat(Hex("000007E0"), request));
  write.Int32(1000).Int32(0);
  // Not checked here, so tests can assert on failing statuses.
  return client.Call(kWriteMessage, write.Data());
}

Tarvik32Client::Messages ReadReplies(ProxyClient& client, const IsoChannel& channel, int32_t timeoutMs,
                                     int32_t maxMessages) {
  PayloadWriter read;
  read.Target(channel.ChannelId, channel.LogicalIds).Int32(kIso15765).Int32(timeoutMs).Int32(maxMessages);
  const Response response = Expect(client.Call(kReadMessages, read.Data()), 1, "ReadMessages");
  return ProxyClient::DecodeMessages(response.Payload);
}

}  // namespace TestSupport
