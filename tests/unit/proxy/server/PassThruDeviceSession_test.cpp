// Whole client sessions through the server against the simulated library, on both API
// versions: the responses of every kind of handler, the ECU's replies, and Close.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ApiParamName.h"
#include "HexBytes.h"
#include "ProxyClient.h"
#include "ServerTestSupport.h"
#include "SessionSteps.h"
#include "SimDefinition.h"
#include "SimLibrary.h"

namespace Velmar::J2534::Proxy::Server {
namespace {

using namespace std::chrono_literals;
using namespace TestSupport;
using Tarvik32Client::PayloadWriter;
using Tarvik32Client::ProxyClient;

class SessionTest : public SimSessionTest {};

TEST_P(SessionTest, LoadOpenVersionAndBatteryVoltage) {
  ProxyClient& client = *client_;
  LoadAndOpen(client, GetParam());

  const auto version = client.Call(kReadVersion);
  EXPECT_EQ(version.Status, 1);
  const std::string api = V404() ? "04.04" : "05.00";
  EXPECT_EQ(version.Payload, Concat(Concat(Concat(Hex("0C000000"), Ascii("SIM FW 1.0.0")),
                                           Concat(Hex("0D000000"), Ascii("SIM DLL 1.0.0"))),
                                    Concat(Hex("05000000"), Ascii(api))));

  // Millivolts on the wire, exactly as the device read them: a negative reading and the largest
  // and smallest 32-bit readings included (no wrap-around at the ends).
  const std::pair<int32_t, const char*> readings[] = {
      {12000, "E02E0000"}, {1001, "E9030000"},      {12345, "39300000"},
      {-1000, "18FCFFFF"}, {INT32_MAX, "FFFFFF7F"}, {INT32_MIN, "00000080"},
  };
  for (const auto& [millivolts, bytes] : readings) {
    sim_->SetBatteryVoltage(static_cast<uint32_t>(millivolts));
    const auto voltage = client.Call(kReadBatteryVoltage);
    EXPECT_EQ(voltage.Status, 1);
    EXPECT_EQ(voltage.Payload, Hex(bytes)) << millivolts;
  }

  // A second definition is refused without a log line.
  const auto again = client.Call(kLoadFromXml, Ascii("not even xml"));
  EXPECT_EQ(again.Status, 4);
  EXPECT_EQ(again.ErrorFlag(), 1);
  EXPECT_EQ(again.ErrorMessage(), "The PassThru device is already loaded.");
  EXPECT_EQ(log_.Count("E The PassThru device is already loaded."), 0u);

  const auto secondOpen = client.Call(kOpen);
  EXPECT_EQ(secondOpen.Status, 4);
  EXPECT_EQ(secondOpen.ErrorMessage(), "This PassThru device is already open.");
}

TEST_P(SessionTest, AsksTheEcuAndReadsItsReplies) {
  ProxyClient& client = *client_;
  LoadAndOpen(client, GetParam());
  const IsoChannel channel = OpenIsoChannel(client, GetParam());

  EXPECT_EQ(WriteRequest(client, channel, Hex("22F190")).Status, 1);
  const auto vin = ReadReplies(client, channel, 1000, 1);
  ASSERT_EQ(vin.Items.size(), 1u);
  EXPECT_EQ(vin.Items[0].Data, Concat(Hex("000007E8 62F190"), Ascii("TRVK32SIMJ2534001")));
  EXPECT_FALSE(vin.ResponsePending);

  // The slow identifier: a response-pending reply is dropped and reported.
  EXPECT_EQ(WriteRequest(client, channel, Hex("22F199")).Status, 1);
  const auto slow = ReadReplies(client, channel, 1000, 1);
  EXPECT_TRUE(slow.ResponsePending);
  ASSERT_EQ(slow.Items.size(), 1u);
  EXPECT_EQ(slow.Items[0].Data, Hex("000007E8 62F199 20260115"));

  // Nothing more: an empty read after its time, which it reports from its own start (exact).
  const auto empty = ReadReplies(client, channel, 60, 1);
  EXPECT_TRUE(empty.Items.empty());
  EXPECT_GE(empty.ElapsedMicroseconds, 60000);
}

TEST_P(SessionTest, PeriodicRepliesComeUncountedBeforeTheAwaitedOne) {
  ProxyClient& client = *client_;
  LoadAndOpen(client, GetParam());
  const IsoChannel channel = OpenIsoChannel(client, GetParam());

  PayloadWriter periodic;
  periodic.Int32(channel.MessageChannel()).TxMessage(kIso15765, 0, 4, Hex("000007E0 3E00")).Int32(20);
  const auto started = client.Call(kStartPeriodicMessage, periodic.Data());
  ASSERT_EQ(started.Status, 1) << started.ErrorMessage();
  // Some repetitions go out meanwhile; the reply to the first is due when the message starts,
  // before the reply to the request written after the pause, however slow the machine.
  std::this_thread::sleep_for(100ms);

  EXPECT_EQ(WriteRequest(client, channel, Hex("22F190")).Status, 1);
  const auto replies = ReadReplies(client, channel, 1000, 1);
  ASSERT_GE(replies.Items.size(), 2u);
  for (size_t i = 0; i + 1 < replies.Items.size(); ++i) EXPECT_EQ(replies.Items[i].Data, Hex("000007E8 7E00"));
  EXPECT_EQ(replies.Items.back().Data, Concat(Hex("000007E8 62F190"), Ascii("TRVK32SIMJ2534001")));

  const auto stopped =
      client.Call(kStopPeriodicMessage, PayloadWriter().Int32(channel.MessageChannel()).Int32(started.Value()).Data());
  EXPECT_EQ(stopped.Status, 1);
  EXPECT_TRUE(stopped.Payload.empty());
}

TEST_P(SessionTest, ConfigurationAndErrorResponses) {
  ProxyClient& client = *client_;
  LoadAndOpen(client, GetParam());
  const IsoChannel channel = OpenIsoChannel(client, GetParam());
  const int32_t target = channel.ChannelId;

  const auto set = client.Call(kSetConfiguration, PayloadWriter().Int32(target).Int32(1).Int32(3).Int32(1).Data());
  EXPECT_EQ(set.Status, 1);
  const auto read = client.Call(kReadConfiguration, PayloadWriter().Int32(target).Int32(1).Int32(3).Data());
  EXPECT_EQ(read.Status, 1);
  EXPECT_EQ(read.Payload, Hex("01000000 03000000 01000000"));
  const auto three =
      client.Call(kReadConfiguration, PayloadWriter().Int32(target).Int32(3).Int32(1).Int32(3).Int32(1).Data());
  EXPECT_EQ(three.Payload.size(), 28u);

  // A J2534 status: code and message, logged as the message alone.
  const auto bad = client.Call(kReadConfiguration, PayloadWriter().Int32(target).Int32(1).Int32(2).Data());
  EXPECT_EQ(bad.Status, 3);
  EXPECT_EQ(bad.DeviceErrorCode(), 30);
  EXPECT_EQ(bad.ErrorMessage(),
            "The specified configuration parameter is invalid or not applicable for the current channel.");
  EXPECT_TRUE(log_.WaitFor(
      "E The specified configuration parameter is invalid or not applicable for the current channel.", 5s));

  // Payload problems are general errors with flag 0.
  const auto shortConnect = client.Call(kConnect, Hex("06000000 00000000 20A107"));
  EXPECT_EQ(shortConnect.Status, 4);
  EXPECT_EQ(shortConnect.ErrorFlag(), 0);
  const auto noPayload = client.Call(kConnect);
  EXPECT_EQ(noPayload.ErrorMessage(), "Command payload was expected but not available");
  const auto badCount = client.Call(kReadConfiguration, PayloadWriter().Int32(target).Int32(51).Data());
  EXPECT_EQ(badCount.ErrorMessage(), "Invalid ConfigParameter array size of 51");

  // Surplus bytes after the last field are ignored.
  const auto surplus = client.Call(kClearRxBuffer, PayloadWriter().Target(target).Int32(77).Data());
  EXPECT_EQ(surplus.Status, 1);
}

TEST_P(SessionTest, KLineInitialisations) {
  ProxyClient& client = *client_;
  LoadAndOpen(client, GetParam());
  const int32_t iso9141 =
      client.Call(kConnect, PayloadWriter().Int32(3).Int32(0).Int32(10400).Data()).Value();
  const auto keyBytes = client.Call(kFiveBaudInit, PayloadWriter().Int32(iso9141).Byte(0x33).Data());
  EXPECT_EQ(keyBytes.Status, 1);
  EXPECT_EQ(keyBytes.Payload, Hex("0808"));
  client.Call(kDisconnect, PayloadWriter().Int32(iso9141).Data());

  const int32_t iso14230 =
      client.Call(kConnect, PayloadWriter().Int32(4).Int32(0).Int32(10400).Data()).Value();
  const auto fast =
      client.Call(kFastInit, PayloadWriter().Int32(iso14230).TxMessage(4, 0, 3, Hex("C1 33 F1 81 66")).Data());
  ASSERT_EQ(fast.Status, 1) << fast.ErrorMessage();
  const auto reply = ProxyClient::DecodeMessage(fast.Payload);
  EXPECT_EQ(reply.ProtocolId, 4);
  ASSERT_GE(reply.Data.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(reply.Data.begin() + 3, reply.Data.begin() + 6), Hex("C1 EF 8F"));
}

TEST_P(SessionTest, CloseEndsTheConnectionAlsoWhenTheDeviceFailsToClose) {
  ProxyClient& client = *client_;
  LoadAndOpen(client, GetParam());
  sim_->Apply("force PassThruClose status=ERR_FAILED lasterror=\"still busy\"");
  client.Send(kClose);
  EXPECT_TRUE(client.WaitClosed(10000));
  EXPECT_TRUE(log_.WaitFor("I Close received. Closing connection", 10s));
  EXPECT_TRUE(log_.WaitFor("E still busy", 10s));

  // The next connection starts without a device and loads its own. The simulation outlives the
  // unload (this test holds it), so its device is still open from the failed close: reset it.
  sim_->Reset();
  ProxyClient next = ConnectNextClient(log_, port_, 2);
  EXPECT_EQ(next.Call(kOpen).ErrorMessage(), "The PassThru Device is not loaded");
  LoadAndOpen(next, GetParam());
  next.Send(kClose);
  EXPECT_TRUE(next.WaitClosed(10000));
  EXPECT_EQ(sim_->LogOf("PassThruClose").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothApiVersions, SessionTest, testing::Values(SimApi::V0404, SimApi::V0500), ApiParamName);

}  // namespace
}  // namespace Velmar::J2534::Proxy::Server
