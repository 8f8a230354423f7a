// The device's filters, buffer clears, configuration, battery voltage, K-line initialisations,
// functional lookup table and periodic messages: their argument checks (before every state
// check), the version rules of flow-control filters, the native arguments the library receives,
// the results read back, and the bookkeeping of periodic replies.
#include <climits>
#include <span>

#include "MessageTestFixture.h"

namespace Velmar::J2534::MessageTests {
namespace {

using TestSupport::SimApi;

class PassThruDeviceControls : public MessageTestFixture {
 protected:
  // Channel ids appear in the simulator log as plain decimals, so this builds the "chan=" and
  // "target=" parts of the expected log lines.
  std::string Chan(uint32_t channel) const { return std::to_string(channel); }

  // The last log line of the entry point.
  std::string LastCall(std::string_view entry) const {
    const auto lines = LogOf(entry);
    // The "(none)" text makes a missing call fail the comparison with a readable value instead of
    // indexing an empty vector.
    return lines.empty() ? std::string("(none)") : lines.back();
  }

  // The recorded periodic messages as "channel/id offset pattern".
  std::vector<std::string> Periodics() {
    std::vector<std::string> items;
    const auto& list = Device().PeriodicMessageList();
    // No list exists until the first periodic message is recorded, so an absent list and an empty
    // list both give an empty vector here.
    if (!list) return items;
    for (const PassThruDevice::PeriodicMessage& item : list->Items) {
      // Each record becomes, for example, "9/105 4 7E 00": channel 9, message id 105, offset 4,
      // and the expected reply bytes as hex.
      items.push_back(std::to_string(item.ChannelId) + "/" + std::to_string(item.MessageId) + " " +
                      std::to_string(item.Offset) + " " + TestSupport::ToHex(item.ResponsePattern));
    }
    return items;
  }
};
DEVICE_BOTH_VERSIONS(PassThruDeviceControls);

// ---- argument checks come first ----------------------------------------------------------------

// An array of n copies of the value; none for a negative n.
template <typename T>
std::optional<std::vector<T>> ArrayOf(int n, T value) {
  // An absent array is how the cases pass a missing argument, which is kept apart from an empty
  // one (n = 0). A negative n therefore yields nullopt, not an empty vector.
  if (n < 0) return std::nullopt;
  return std::vector<T>(static_cast<size_t>(n), value);
}

// Every case runs twice: first on a device that was never opened, then on a disposed one. A
// refused argument must be reported in both states, so argument checks run ahead of both state
// checks. Arguments that pass meet the state error of that round.
TEST_P(PassThruDeviceControls, ArgumentsAreCheckedBeforeTheLibraryAndTheOpenCheck) {
  using Call = std::function<void(PassThruDevice&)>;
  const PassThruTxMessage message = Tx(ProtocolID::ISO15765, "00 00 07 E0 3E 00", 4);
  // The accepted interval runs from 5 to 65535 inclusive; the cases probe both edges and the
  // values just outside them.
  const auto periodic = [&](uint32_t interval) -> Call {
    return [&, interval](PassThruDevice& d) { d.StartPeriodicMessage(1, message, interval); };
  };
  // The accepted parameter count runs from 1 to 50. An absent array raises ArgumentNullException,
  // while 0 and 51 raise ArgumentException.
  const auto readConfig = [](int n) -> Call {
    return [n](PassThruDevice& d) { d.ReadConfiguration(1, ArrayOf(n, ConfigParameter::DATA_RATE)); };
  };
  const auto setConfig = [](int n) -> Call {
    return [n](PassThruDevice& d) { d.SetConfiguration(1, ArrayOf(n, PassThruConfig(ConfigParameter::LOOPBACK, 0))); };
  };
  // Functional addresses accept from 1 to 8 bytes. Unlike the configuration calls, an absent array
  // gives the same ArgumentException as an out-of-range count.
  const auto addFunctional = [](int n) -> Call {
    return [n](PassThruDevice& d) { d.AddToFunctionalMessageLookupTable(1, ArrayOf<uint8_t>(n, 0x0A)); };
  };
  const auto removeFunctional = [](int n) -> Call {
    return [n](PassThruDevice& d) { d.RemoveFromFunctionalMessageLookupTable(1, ArrayOf<uint8_t>(n, 0x0A)); };
  };
  const std::string interval = "ArgumentException: timeInterval";
  const std::string nullParameters = "ArgumentNullException: Value cannot be null. (Parameter 'parameters')";
  const std::string parameters = "ArgumentException: parameters";
  const std::string addresses = "ArgumentException: functionalAddresses";
  struct Case {
    std::string call;
    Call run;
    std::string refused;  // empty: the arguments pass
  };
  const Case cases[] = {
      {"StartPeriodicMessage 0", periodic(0), interval},
      {"StartPeriodicMessage 4", periodic(4), interval},
      {"StartPeriodicMessage 5", periodic(5), ""},
      {"StartPeriodicMessage 65535", periodic(65535), ""},
      {"StartPeriodicMessage 65536", periodic(65536), interval},
      {"StartPeriodicMessage max", periodic(UINT32_MAX), interval},
      {"ReadConfiguration none", readConfig(-1), nullParameters},
      {"ReadConfiguration 0", readConfig(0), parameters},
      {"ReadConfiguration 1", readConfig(1), ""},
      {"ReadConfiguration 50", readConfig(50), ""},
      {"ReadConfiguration 51", readConfig(51), parameters},
      {"SetConfiguration none", setConfig(-1), nullParameters},
      {"SetConfiguration 0", setConfig(0), parameters},
      {"SetConfiguration 50", setConfig(50), ""},
      {"SetConfiguration 51", setConfig(51), parameters},
      {"AddToFunctional none", addFunctional(-1), addresses},  // absent: not a missing-argument error
      {"AddToFunctional 0", addFunctional(0), addresses},
      {"AddToFunctional 8", addFunctional(8), ""},
      {"AddToFunctional 9", addFunctional(9), addresses},
      {"RemoveFromFunctional none", removeFunctional(-1), addresses},
      {"RemoveFromFunctional 0", removeFunctional(0), addresses},
      {"RemoveFromFunctional 1", removeFunctional(1), ""},
      {"RemoveFromFunctional 9", removeFunctional(9), addresses},
      // The operations without arguments to check meet the state checks at once.
      {"StopMessageFilter", [](PassThruDevice& d) { d.StopMessageFilter(1, 1); }, ""},
      {"ClearMessageFilters", [](PassThruDevice& d) { d.ClearMessageFilters(1); }, ""},
      {"ClearTxBuffer", [](PassThruDevice& d) { d.ClearTxBuffer(1); }, ""},
      {"ClearRxBuffer", [](PassThruDevice& d) { d.ClearRxBuffer(ChannelTarget(1, {5, 6})); }, ""},
      {"ReadBatteryVoltage", [](PassThruDevice& d) { d.ReadBatteryVoltage(); }, ""},
      {"FiveBaudInit", [](PassThruDevice& d) { d.FiveBaudInit(1, 0x33); }, ""},
      {"FastInit", [](PassThruDevice& d) { d.FastInit(1, Tx(ProtocolID::ISO14230, "81 10 F1 81")); }, ""},
      {"StopPeriodicMessage", [](PassThruDevice& d) { d.StopPeriodicMessage(1, 1); }, ""},
  };
  // "not open" must come first, because Dispose cannot be undone. After it, every passing argument
  // meets the library-not-loaded error instead.
  for (const char* state : {"not open", "disposed"}) {
    const std::string stateError = std::string(state) == "not open"
                                       ? "InvalidOperationException: The PassThru device is not open"
                                       : "InvalidOperationException: The J2534 device library is not loaded.";
    if (std::string(state) == "disposed") Device().Dispose();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.call) + ", " + state);
      // An empty refusal text means the arguments passed, so the state error of the current round
      // is expected instead.
      EXPECT_EQ(ErrorOf([&] { c.run(Device()); }), c.refused.empty() ? stateError : c.refused);
    }
  }
  // The log stays empty across both rounds, so neither an argument check nor a state check calls
  // into the library.
  EXPECT_TRUE(Sim().Log().empty()) << "nothing reached the library";
}

// ---- message filters ---------------------------------------------------------------------------

TEST_P(PassThruDeviceControls, FlowControlFiltersFollowTheVersionRules) {
  // 05.00 filters CAN channels (its ISO 15765 channels are logical and take none).
  const ProtocolID protocol = V5() ? ProtocolID::CAN : ProtocolID::ISO15765;
  const PassThruTxMessage mask = Tx(protocol, "FF FF FF FF");
  const PassThruTxMessage pattern = Tx(protocol, "00 00 07 E8");
  const PassThruTxMessage flow = Tx(protocol, "00 00 07 E0");
  // A default-constructed message stands for "no flow-control message". For 04.04 type 3, passing
  // it gives the missing-flow refusal.
  const PassThruTxMessage none;
  const std::string v5Refusal =
      "InvalidOperationException: Setting a flow control message filter on a version 5.00 device is not supported.";
  const std::string missingFlow =
      "InvalidOperationException: A flow control message must be specified for a flow control filter.";
  struct Case {
    uint32_t type;
    bool withFlow;
    std::string refused;      // empty: the filter is set
    std::string flowArgument;  // 04.04: what the library gets for the flow-control message
    size_t rented;
  };
  // On 05.00 the first two filter types are set with two rented messages (mask and pattern). Type
  // 3, and any call that carries a flow-control message, is refused before the library is reached.
  const Case v0500[] = {{1, false, "", "", 2},
                        {2, false, "", "", 2},
                        {1, true, v5Refusal, "", 0},
                        {3, true, v5Refusal, "", 0},
                        {3, false, v5Refusal, "", 0}};
  // On 04.04 only type 3 forwards the flow-control message and rents a third message for it; the
  // other types send NULL. Type 3 without a flow message is refused.
  const Case v0404[] = {{1, false, "", "NULL", 2},
                        {1, true, "", "NULL", 2},  // a flow-control message of another filter type is ignored
                        {2, true, "", "NULL", 2},
                        {3, true, "", "{proto=6 tx=0x0 data=00 00 07 E0}", 3},
                        {3, false, missingFlow, "", 0}};
  // The table is picked by version, so each instantiation runs only the rules of its own version.
  const std::span<const Case> cases = V5() ? std::span<const Case>(v0500) : std::span<const Case>(v0404);

  // Refusals by version come after the library check and before the open check.
  for (const Case& c : cases) {
    // This loop runs before Open. Getting the version refusal rather than the not-open error shows
    // that version rules are checked ahead of the open check.
    if (c.refused.empty()) continue;
    EXPECT_EQ(ErrorOf([&] { Device().StartMessageFilter(1, c.type, mask, pattern, c.withFlow ? flow : none); }),
              c.refused);
  }

  Open();
  const uint32_t channel = Connect(protocol, 500000);
  Sim().ClearLog();
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + (c.withFlow ? " with" : " without") + " flow control");
    // Clearing before each case starts every filter on an empty channel, and clearing the log
    // afterwards keeps that ioctl out of the calls counted below.
    Device().ClearMessageFilters(channel);
    Sim().ClearLog();
    // The pool count is taken before the call so the growth caused by this filter can be measured.
    const size_t pooledBefore = Device().TxMessagePool().IdleCount();
    uint32_t filterId = 0;
    const std::string failure = ErrorOf(
        [&] { filterId = Device().StartMessageFilter(channel, c.type, mask, pattern, c.withFlow ? flow : none); });
    // A refused filter must leave no PassThruStartMsgFilter line in the log.
    const auto calls = LogOf("PassThruStartMsgFilter");
    if (!c.refused.empty()) {
      EXPECT_EQ(failure, c.refused);
      EXPECT_TRUE(calls.empty());
      continue;
    }
    EXPECT_EQ(failure, "no error");
    ASSERT_EQ(calls.size(), 1u);
    const std::string proto = V5() ? "5" : "6";
    std::string expected = "PassThruStartMsgFilter(chan=" + Chan(channel) + ", type=" + std::to_string(c.type) +
                           ", mask={proto=" + proto + " tx=0x0 data=FF FF FF FF}, pattern={proto=" + proto +
                           " tx=0x0 data=00 00 07 E8}";
    // Only 04.04 passes a flow-control argument to the library, so only its expected log line
    // carries "fc=".
    if (!V5()) expected += ", fc=" + c.flowArgument;
    EXPECT_EQ(calls[0], expected + ") -> 0 id=" + std::to_string(filterId));
    EXPECT_NE(filterId, 0u);
    // Rented messages return to the pool, so the idle count grows to the largest number rented at
    // once. On 04.04 it reaches 2 after the first case and 3 at the type-3 case. Later cases leave
    // it at 3, since max(3, 2) = 3.
    EXPECT_EQ(Device().TxMessagePool().IdleCount(), std::max(pooledBefore, c.rented)) << "messages rented at once";
  }
}

TEST_P(PassThruDeviceControls, FlowControlRefusalsComeAfterTheLibraryCheck) {
  // Once disposed, the library check comes first. A type-3 filter without a flow message, which
  // both versions would refuse, therefore reports the library error.
  Device().Dispose();
  EXPECT_EQ(ErrorOf([&] {
              Device().StartMessageFilter(1, 3, Tx(ProtocolID::ISO15765, "FF"), Tx(ProtocolID::ISO15765, "00"), {});
            }),
            "InvalidOperationException: The J2534 device library is not loaded.");
}

TEST_P(PassThruDeviceControls, FilterStopAndClearReachTheLibrary) {
  Open();
  const uint32_t channel = Connect(ProtocolID::CAN, 500000);
  const uint32_t filter =
      Device().StartMessageFilter(channel, 1, Tx(ProtocolID::CAN, "FF FF FF FF"), Tx(ProtocolID::CAN, "00 00 07 E8"), {});
  Device().StopMessageFilter(channel, filter);
  EXPECT_EQ(LastCall("PassThruStopMsgFilter"),
            "PassThruStopMsgFilter(chan=" + Chan(channel) + ", id=" + std::to_string(filter) + ") -> 0");
  // The library has already forgotten the filter, so a second stop of the same id comes back as
  // ERR_INVALID_FILTER_ID.
  EXPECT_EQ(StatusRaised([&] { Device().StopMessageFilter(channel, filter); }), J2534ErrorCode::ERR_INVALID_FILTER_ID);
  Device().ClearMessageFilters(channel);
  EXPECT_EQ(LastCall("PassThruIoctl"), "PassThruIoctl(target=" + Chan(channel) + ", CLEAR_MSG_FILTERS, in=NULL, out=NULL) -> 0");
  Device().ClearTxBuffer(channel);
  EXPECT_EQ(LastCall("PassThruIoctl"), "PassThruIoctl(target=" + Chan(channel) + ", CLEAR_TX_BUFFER, in=NULL, out=NULL) -> 0");
  // An unknown channel id is passed through unchanged, and the library's status is raised.
  EXPECT_EQ(StatusRaised([&] { Device().ClearMessageFilters(channel + 10); }), J2534ErrorCode::ERR_INVALID_CHANNEL_ID);

  // With ERR_FAILED, the device's last-error text becomes the exception message unchanged.
  Sim().Apply("force PassThruIoctl ioctl=CLEAR_TX_BUFFER status=ERR_FAILED lasterror=\"transmitter stuck\"");
  EXPECT_EQ(ErrorOf([&] { Device().ClearTxBuffer(channel); }), "J2534DeviceException: transmitter stuck");
}

// ---- receive buffer ----------------------------------------------------------------------------

TEST_P(PassThruDeviceControls, ClearRxBufferClearsTheLogicalChannelsOrElseTheChannel) {
  Open();
  struct Case {
    ChannelTarget target;
    const char* forced;
    std::vector<int64_t> cleared;
    std::optional<J2534ErrorCode> raised;
  };
  // A target without logical channels is cleared itself (3). One with logical channels clears only
  // those (5 and 6), never 3. When the first clear fails, the second is not attempted, so only 5
  // is logged.
  const Case cases[] = {
      {ChannelTarget(3), "status=0", {3}, std::nullopt},
      {ChannelTarget(3, {5, 6}), "status=0 times=2", {5, 6}, std::nullopt},
      {ChannelTarget(3, {5, 6}), "status=ERR_INVALID_CHANNEL_ID", {5}, J2534ErrorCode::ERR_INVALID_CHANNEL_ID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forced);
    Sim().ClearLog();
    // "times=2" keeps the forced status for two calls, which is what the two logical channels
    // need.
    Sim().Apply(std::string("force PassThruIoctl ioctl=CLEAR_RX_BUFFER ") + c.forced);
    EXPECT_EQ(StatusRaised([&] { Device().ClearRxBuffer(c.target); }), c.raised);
    std::vector<int64_t> cleared;
    for (const std::string& line : LogOf("PassThruIoctl")) {
      EXPECT_NE(line.find("CLEAR_RX_BUFFER, in=NULL, out=NULL"), std::string::npos) << line;
      // The target of each ioctl line, in call order, is what the case compares.
      cleared.push_back(LogNumber(line, "target"));
    }
    EXPECT_EQ(cleared, c.cleared);
  }
}

TEST_P(PassThruDeviceControls, ClearRxBufferDropsWhatTheChannelReceived) {
  const uint32_t channel = OpenIsoChannel();
  // The simulator queues a received message on the channel before the clear.
  Sim().Apply("rx chan=" + Chan(channel) + " msg=" + IsoMsg("00 00 07 E8 7E 00"));
  Device().ClearRxBuffer(ChannelTarget(static_cast<int32_t>(channel)));
  ReadMessagesOptions options;
  options.Timeout = 0;
  const ChannelTarget target(static_cast<int32_t>(channel));
  // With a timeout of 0 the read returns at once. An empty result shows the clear dropped the
  // queued message.
  EXPECT_TRUE(Device().ReadMessages(ProtocolID::ISO15765, target, options).Messages.empty());
}

// ---- configuration -----------------------------------------------------------------------------

TEST_P(PassThruDeviceControls, ConfigurationIsReadInRequestOrderAndSet) {
  Open();
  const uint32_t channel = Connect(ProtocolID::CAN, 500000);
  Sim().ClearLog();
  // Values come back in the order requested, and each GET_CONFIG entry starts at 0 before the
  // library fills it.
  const std::vector<PassThruConfig> values =
      Device().ReadConfiguration(channel, std::vector{ConfigParameter::LOOPBACK, ConfigParameter::DATA_RATE});
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].ToString(), "LOOPBACK:0");
  EXPECT_EQ(values[1].ToString(), "DATA_RATE:500000");
  EXPECT_EQ(LastCall("PassThruIoctl"),
            "PassThruIoctl(target=" + Chan(channel) +
                ", GET_CONFIG, in=[LOOPBACK=0, DATA_RATE=0]) -> 0 values=[LOOPBACK=0, DATA_RATE=500000]");

  Device().SetConfiguration(channel, std::vector{PassThruConfig(ConfigParameter::LOOPBACK, 1),
                                                 PassThruConfig(ConfigParameter::DATA_RATE, 250000)});
  EXPECT_EQ(LastCall("PassThruIoctl"),
            "PassThruIoctl(target=" + Chan(channel) + ", SET_CONFIG, in=[LOOPBACK=1, DATA_RATE=250000]) -> 0");
  const auto changed = Device().ReadConfiguration(channel, std::vector{ConfigParameter::DATA_RATE, ConfigParameter::LOOPBACK});
  // The read-back follows the new request order (DATA_RATE first), not the order in which values
  // were set.
  EXPECT_EQ(changed.at(0).ToString() + " " + changed.at(1).ToString(), "DATA_RATE:250000 LOOPBACK:1");

  const auto many = Device().ReadConfiguration(channel, std::vector<ConfigParameter>(50, ConfigParameter::DATA_RATE));
  EXPECT_EQ(many.size(), 50u);
  for (const PassThruConfig& value : many) EXPECT_EQ(value.Value, 250000);
  // Four ioctls in all: two GET_CONFIG, one SET_CONFIG, and this single GET_CONFIG for the 50
  // parameters.
  EXPECT_EQ(LogOf("PassThruIoctl").size(), 4u) << "one call for 50 parameters";

  // An unknown parameter id is passed to the library, which refuses it. No local check limits
  // parameter ids.
  EXPECT_EQ(StatusRaised([&] { Device().ReadConfiguration(channel, std::vector{static_cast<ConfigParameter>(0x7777)}); }),
            J2534ErrorCode::ERR_IOCTL_PARAM_ID_NOT_SUPPORTED);
  EXPECT_EQ(StatusRaised([&] {
              Device().SetConfiguration(channel, std::vector{PassThruConfig(ConfigParameter::LOOPBACK, 7)});
            }),
            J2534ErrorCode::ERR_IOCTL_VALUE_NOT_SUPPORTED);
}

// ---- battery voltage ---------------------------------------------------------------------------

TEST_P(PassThruDeviceControls, BatteryVoltageIsReadOnTheDeviceInMillivolts) {
  // The library opens device 1 but reports id 7: the query must carry 7.
  Sim().Apply("force PassThruOpen run id=7");
  // Open must succeed before the voltage query, and the query must use the id the library
  // returned, not 1.
  ASSERT_TRUE(Device().Open());
  Sim().ClearLog();
  // 05.00 asks for the voltage of pin 16 on connector 1 with READ_PIN_VOLTAGE, while 04.04 uses
  // READ_VBATT. The forced value shows up in the log line of either call.
  const std::string call = V5() ? "PassThruIoctl(target=7, READ_PIN_VOLTAGE, in=[conn=1, pins=16], out=buf) -> 0"
                                : "PassThruIoctl(target=7, READ_VBATT, in=NULL, out=buf) -> 0";
  struct Case {
    uint32_t reported;
    double volts;
  };
  // The reported 32-bit value is read as signed millivolts and divided by 1000. 12345 gives
  // 12.345, 0xFFFFFC18 is -1000 and gives -1.0, and 0x80000000 is INT32_MIN and gives
  // -2147483.648.
  for (const Case c : {Case{12345, 12.345}, Case{0, 0.0}, Case{0xFFFFFC18, -1.0}, Case{0x80000000u, -2147483.648}}) {
    SCOPED_TRACE(c.reported);
    Sim().Apply("force PassThruIoctl ioctl=READ_VBATT value=" + std::to_string(c.reported));
    EXPECT_DOUBLE_EQ(Device().ReadBatteryVoltage(), c.volts);
    EXPECT_EQ(LastCall("PassThruIoctl"), call + " value=" + std::to_string(c.reported));
  }
  Sim().Apply("force PassThruIoctl ioctl=READ_VBATT status=ERR_NOT_SUPPORTED");
  EXPECT_EQ(StatusRaised([&] { Device().ReadBatteryVoltage(); }), J2534ErrorCode::ERR_NOT_SUPPORTED);
}

TEST_P(PassThruDeviceControls, BatteryVoltageOfTheSimulatedVehicle) {
  const uint32_t device = Open();
  // The simulated vehicle reports 12600 mV unless changed. SetBatteryVoltage also takes
  // millivolts, so 11800 reads as 11.8.
  EXPECT_DOUBLE_EQ(Device().ReadBatteryVoltage(), 12.6);
  Sim().SetBatteryVoltage(11800);
  EXPECT_DOUBLE_EQ(Device().ReadBatteryVoltage(), 11.8);
  // The query targets the device id that Open returned, not a channel.
  EXPECT_EQ(LogNumber(LastCall("PassThruIoctl"), "target"), device);
  EXPECT_TRUE(Device().ReceiveBuffer().IsAllocated()) << "the value arrives in the receive area";
}

// ---- K-line initialisations --------------------------------------------------------------------

TEST_P(PassThruDeviceControls, FiveBaudInitReturnsTheKeyBytesLowFirst) {
  Open();
  const uint32_t channel = Connect(ProtocolID::ISO9141, 10400);
  // The simulated ECU answers with key bytes 08 08. The first byte returned becomes the low byte
  // of the result, giving 0x0808.
  EXPECT_EQ(Device().FiveBaudInit(channel, 0x33), 0x0808);
  EXPECT_EQ(LastCall("PassThruIoctl"),
            "PassThruIoctl(target=" + Chan(channel) + ", FIVE_BAUD_INIT, in=[33], out=bytes[2]) -> 0 bytes=[08 08]");
  struct Case {
    const char* statement;
    uint16_t keyBytes;
  };
  // Bytes 94 08 give 0x0894. A third byte is ignored, and a single byte leaves the high byte at
  // zero.
  const Case cases[] = {
      {"ecu keybytes=94 08", 0x0894},
      {"force PassThruIoctl ioctl=FIVE_BAUD_INIT bytes=94", 0x0094},  // one byte written: the high byte stays 0
      {"force PassThruIoctl ioctl=FIVE_BAUD_INIT bytes=94 08 55", 0x0894},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    Sim().Apply(c.statement);
    EXPECT_EQ(Device().FiveBaudInit(channel, 0x33), c.keyBytes);
  }
  Sim().Apply("ecu off");
  // With the ECU switched off, the library's ERR_INIT_FAILED is raised as the status.
  EXPECT_EQ(StatusRaised([&] { Device().FiveBaudInit(channel, 0x33); }), J2534ErrorCode::ERR_INIT_FAILED);
}

TEST_P(PassThruDeviceControls, FastInitAnswerIsMessageZeroOfTheReceiveArea) {
  Open();
  const uint32_t channel = Connect(ProtocolID::ISO14230, 10400);
  Sim().ClearLog();
  // The reply is copied out of the receive area. The same bytes stay readable there as message 0
  // afterwards.
  const PassThruRxMessage answer = Device().FastInit(channel, Tx(ProtocolID::ISO14230, "81 10 F1 81"));
  EXPECT_EQ(TestSupport::ToHex(answer.Data), "83 F1 10 C1 EF 8F C3");
  EXPECT_EQ(answer.ProtocolId, ProtocolID::ISO14230);
  // Of the seven reply bytes, index 6 starts the extra data, as reported by the simulator.
  EXPECT_EQ(answer.ExtraDataIndex, 6);
  EXPECT_EQ(answer.RxStatus, RxStatus::NONE);
  // Only the part before " -> " is compared, because the output message appended after it is
  // checked through the returned value.
  EXPECT_EQ(LogOf("PassThruIoctl").at(0).substr(0, LogOf("PassThruIoctl").at(0).find(") -> ")),
            "PassThruIoctl(target=" + Chan(channel) + ", FAST_INIT, in={proto=4 tx=0x0 data=81 10 F1 81}, out=buf");
  EXPECT_EQ(TestSupport::ToHex(Device().ReceiveBuffer().GetMessage(0).Data), "83 F1 10 C1 EF 8F C3");

  // A forced reply passes its own status flag, extra-data index and bytes straight through to the
  // returned message.
  Sim().Apply("force PassThruIoctl ioctl=FAST_INIT msg={proto=4 rx=0x4 tx=0x0 extra=2 data=C1 EF 8F}");
  const PassThruRxMessage forced = Device().FastInit(channel, Tx(ProtocolID::ISO14230, "81 10 F1 81"));
  EXPECT_EQ(TestSupport::ToHex(forced.Data), "C1 EF 8F");
  EXPECT_EQ(forced.RxStatus, RxStatus::RX_BREAK);
  EXPECT_EQ(forced.ExtraDataIndex, 2);

  const size_t pooled = Device().TxMessagePool().IdleCount();
  Sim().Apply("ecu off");
  EXPECT_EQ(StatusRaised([&] { Device().FastInit(channel, Tx(ProtocolID::ISO14230, "81 10 F1 81")); }),
            J2534ErrorCode::ERR_INIT_FAILED);
  // The request message is rented from the pool and returned even when the library fails, so the
  // idle count is unchanged.
  EXPECT_EQ(Device().TxMessagePool().IdleCount(), pooled) << "the request went back to the pool";
}

// ---- functional lookup table -------------------------------------------------------------------

TEST_P(PassThruDeviceControls, FunctionalAddressesAreAddedAndRemovedInGivenOrder) {
  Open();
  const uint32_t channel = Connect(ProtocolID::J1850PWM, 41600);
  // Addresses reach the library in the given order, without sorting or removing duplicates.
  Device().AddToFunctionalMessageLookupTable(channel, std::vector<uint8_t>{0x6B, 0x0A, 0x6A});
  EXPECT_EQ(LastCall("PassThruIoctl"),
            "PassThruIoctl(target=" + Chan(channel) + ", ADD_TO_FUNCT_MSG_LOOKUP_TABLE, in=[6B 0A 6A]) -> 0");
  Device().RemoveFromFunctionalMessageLookupTable(channel, std::vector<uint8_t>{0x0A});
  EXPECT_EQ(LastCall("PassThruIoctl"),
            "PassThruIoctl(target=" + Chan(channel) + ", DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE, in=[0A]) -> 0");
  // Eight addresses, the upper limit, go out in a single ioctl.
  Device().AddToFunctionalMessageLookupTable(channel, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(LastCall("PassThruIoctl"),
            "PassThruIoctl(target=" + Chan(channel) + ", ADD_TO_FUNCT_MSG_LOOKUP_TABLE, in=[01 02 03 04 05 06 07 08]) -> 0");
  const uint32_t can = Connect(ProtocolID::CAN, 500000);
  // The refusal on a CAN channel comes from the library; no local check depends on the protocol.
  EXPECT_EQ(StatusRaised([&] { Device().AddToFunctionalMessageLookupTable(can, std::vector<uint8_t>{0x6B}); }),
            J2534ErrorCode::ERR_IOCTL_ID_NOT_SUPPORTED);
}

// ---- periodic messages -------------------------------------------------------------------------

TEST_P(PassThruDeviceControls, PeriodicMessageRecordsTheExpectedReply) {
  Open();
  struct Case {
    const char* data;
    int32_t offset;
    const char* recorded;  // "offset pattern", or empty for nothing
  };
  // The ones that record nothing come first: until a record is made, no list exists.
  const Case cases[] = {
      {"3E", 1, ""},                         // the offset is at the end of the data
      {"3E 00", 2, ""},
      {"00 00 07 E0 3E 00", -1, ""},         // a negative offset has no reply to recognise
      {"00 00 07 E0 3E 00", INT32_MIN, ""},
      {"00 00 07 E0 3E 00", 4, "4 7E 00"},
      {"7E 00", 0, "0 7E 00"},               // bit 0x40 is set, not added
      {"10 03", 0, "0 50 03"},
      {"00 00 07 E0 3E 00", 5, "5 40"},
  };
  std::vector<std::string> expected;
  // Each case forces the next id (101, 102, ...), so the returned id shows which start produced a
  // record.
  uint32_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " at " + std::to_string(c.offset));
    Sim().ClearLog();
    Sim().Apply("force PassThruStartPeriodicMsg id=" + std::to_string(++id));
    // The offset given to Tx becomes the reply offset. The library is called for every case,
    // including those that record nothing.
    EXPECT_EQ(Device().StartPeriodicMessage(9, Tx(ProtocolID::ISO15765, c.data, c.offset), 1000), id);
    const auto calls = LogOf("PassThruStartPeriodicMsg");
    ASSERT_EQ(calls.size(), 1u) << "the library is called in every case";
    EXPECT_EQ(calls[0], "PassThruStartPeriodicMsg(chan=9, msg={proto=" + std::string(V5() ? "512" : "6") +
                            " tx=0x0 data=" + c.data + "}, interval=1000) -> 0 id=" + std::to_string(id));
    // Records accumulate across cases, so the expected list grows only on cases with a non-empty
    // "recorded".
    if (*c.recorded) expected.push_back("9/" + std::to_string(id) + " " + c.recorded);
    EXPECT_EQ(Periodics(), expected);
    // The list appears at the fifth case, when the first record is made, and never before.
    EXPECT_EQ(Device().PeriodicMessageList().has_value(), !expected.empty());
  }
}

TEST_P(PassThruDeviceControls, FailedStartRecordsNothing) {
  const uint32_t channel = OpenIsoChannel();
  // The failed start still rented a message, so at least one is idle afterwards. Using max also
  // covers a pool that was already larger.
  const size_t pooled = std::max<size_t>(Device().TxMessagePool().IdleCount(), 1);
  Sim().Apply("force PassThruStartPeriodicMsg status=ERR_EXCEEDED_LIMIT");
  EXPECT_EQ(StatusRaised([&] { Device().StartPeriodicMessage(channel, Tx(ProtocolID::ISO15765, "00 00 07 E0 3E 00", 4), 100); }),
            J2534ErrorCode::ERR_EXCEEDED_LIMIT);
  // A failed start leaves no record, and no list is created for it.
  EXPECT_FALSE(Device().PeriodicMessageList().has_value());
  EXPECT_EQ(Device().TxMessagePool().IdleCount(), pooled);
  for (const uint32_t interval : {5u, 65535u}) {
    Device().StartPeriodicMessage(channel, Tx(ProtocolID::ISO15765, "00 00 07 E0 3E 00", 4), interval);
    // Both interval bounds reach the library unchanged and are recorded normally.
    EXPECT_EQ(LogNumber(LastCall("PassThruStartPeriodicMsg"), "interval"), interval);
  }
  EXPECT_EQ(Periodics().size(), 2u);
}

TEST_P(PassThruDeviceControls, StopPeriodicMessageRemovesOnlyTheFirstMatchingRecord) {
  Open();
  Sim().Apply("force PassThruStopPeriodicMsg times=0");
  Device().StopPeriodicMessage(3, 2);
  EXPECT_FALSE(Device().PeriodicMessageList().has_value()) << "no list is made by a stop";
  EXPECT_EQ(LastCall("PassThruStopPeriodicMsg"), "PassThruStopPeriodicMsg(chan=3, id=2) -> 0");

  // The pairs include a duplicate, (3,2), which appears twice. Each start forces the message id
  // listed with it.
  for (const auto& [channel, id] : {std::pair{3, 1}, {3, 2}, {4, 2}, {3, 2}}) {
    Sim().Apply("force PassThruStartPeriodicMsg id=" + std::to_string(id));
    Device().StartPeriodicMessage(channel, Tx(ProtocolID::ISO15765, "00 00 07 E0 3E 00", 4), 100);
  }
  // The stop removes only the first (3,2) record, so the later duplicate remains, after the (4,2)
  // record.
  Device().StopPeriodicMessage(3, 2);
  EXPECT_EQ(Periodics(), (std::vector<std::string>{"3/1 4 7E 00", "4/2 4 7E 00", "3/2 4 7E 00"}));
  // A stop with no matching record still calls the library and leaves the list untouched.
  Device().StopPeriodicMessage(5, 1);
  EXPECT_EQ(Periodics().size(), 3u);

  Sim().Reset();
  // Reset clears the earlier forcing, so only this forced failure applies to the next stop.
  Sim().Apply("force PassThruStopPeriodicMsg status=ERR_INVALID_MSG_ID");
  EXPECT_EQ(StatusRaised([&] { Device().StopPeriodicMessage(3, 1); }), J2534ErrorCode::ERR_INVALID_MSG_ID);
  // The record is removed only after the library reports success.
  EXPECT_EQ(Periodics().size(), 3u) << "a failed stop keeps its record";
}

TEST_P(PassThruDeviceControls, RepliesToARunningPeriodicMessageAreLetThrough) {
  const uint32_t channel = OpenIsoChannel();
  // Tester present goes out at once and then every 65535 ms; the ECU answers it before the
  // request written afterwards.
  const uint32_t periodic =
      Device().StartPeriodicMessage(channel, Tx(ProtocolID::ISO15765, "00 00 07 E0 3E 00", 4), 65535);
  const ChannelTarget target(static_cast<int32_t>(channel));
  WriteMessageOptions write;
  write.Timeout = 100;
  // The write goes out after the periodic message, so the periodic reply is queued first.
  Device().WriteMessage(target, Tx(ProtocolID::ISO15765, "00 00 07 E0 22 F1 89", 4), write);
  ReadMessagesOptions read;
  read.Timeout = 1000;
  read.MaxMessages = 1;
  const PassThruRxMessages result = Device().ReadMessages(ProtocolID::ISO15765, target, read);
  // MaxMessages is 1, yet two messages return. The reply that matches the running periodic message
  // is let through without counting toward the limit, and the read continues to the request's
  // reply.
  EXPECT_EQ(Payloads(result), (std::vector<std::string>{"00 00 07 E8 7E 00", "00 00 07 E8 62 F1 89 31 2E 30 30"}));

  // Once stopped, its reply counts like any other and ends the read.
  Device().StopPeriodicMessage(channel, periodic);
  EXPECT_TRUE(Periodics().empty());
  EXPECT_TRUE(Device().PeriodicMessageList().has_value()) << "an emptied list stays";
  Sim().ClearLog();
  // The forced read returns the former periodic reply, now an ordinary message.
  ForceRead("msg=" + IsoMsg("00 00 07 E8 7E 00"));
  EXPECT_EQ(Payloads(Device().ReadMessages(ProtocolID::ISO15765, target, read)),
            std::vector<std::string>{"00 00 07 E8 7E 00"});
  // A single PassThruReadMsgs call shows the stopped message's reply filled the one-message limit
  // and ended the read.
  EXPECT_EQ(LogOf("PassThruReadMsgs").size(), 1u);
}

}  // namespace
}  // namespace Velmar::J2534::MessageTests
