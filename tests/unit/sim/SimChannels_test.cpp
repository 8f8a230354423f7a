// Channels of the simulated device: connect checks of both versions, disconnect, pin-switched
// 04.04 protocols, and the 05.00 logical channels with PassThruSelect.
#include "SimFixture.h"

namespace SimTests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs on both API versions through SIM_BOTH_VERSIONS below; where the versions differ in status
// codes or log text, the tests branch on the version.
class SimChannels : public SimFixture {
 protected:
  // Looks the entry point up by name on each call and returns its status as is, so the tests can
  // compare it with kOk or an error constant.
  int32_t Disconnect(uint32_t channel) const { return F<SimJ2534::PassThruDisconnectFn>("PassThruDisconnect")(channel); }
};
SIM_BOTH_VERSIONS(SimChannels);

// Each case changes one argument of an otherwise valid CAN connect at 500000 baud: a device id
// that was never opened, a protocol this version refuses (ISO15765 on 05.00, protocol 11 on
// 04.04), flag 0x4000, or a baud rate the protocol refuses.
TEST_P(SimChannels, ConnectRefusesWhatTheDeviceCannotDo) {
  const uint32_t device = OpenDevice();
  const uint32_t unsupported = V5() ? P::ISO15765 : 11;
  struct Case {
    uint32_t Device, Protocol, Flags, Baud;
    int32_t Status;
  };
  const Case cases[] = {
      {device + 1, P::CAN, 0, 500000, kInvalidDeviceId},
      {device, unsupported, 0, 500000, kProtocolNotSupported},
      {device, P::CAN, 0x4000, 500000, kFlagNotSupported},
      {device, P::CAN, 0, 12345, kBaudRateNotSupported},
      {device, P::ISO9141, 0, 500000, kBaudRateNotSupported},
      {device, P::J1850PWM, 0, 10400, kBaudRateNotSupported},
  };
  for (const Case& c : cases) {
    uint32_t channel = 0;
    // The protocol and baud in the failure message tell the cases apart, since several expect the
    // same status.
    EXPECT_EQ(Connect(c.Device, c.Protocol, c.Flags, c.Baud, channel), c.Status) << c.Protocol << " " << c.Baud;
  }
  // The 04.04 connect takes the channel pointer directly, so only that version is checked with
  // nullptr here; the 05.00 null check is in ConnectChecksTheConnectorAndPins.
  if (!V5()) {
    EXPECT_EQ(F<SimJ2534::PassThruConnectV0404Fn>("PassThruConnect")(device, P::CAN, 0, 500000, nullptr), kNullParameter);
  }
}

TEST_P(SimChannels, ConnectLogsItsArgumentsAndTheNewChannel) {
  const uint32_t device = OpenDevice();
  const uint32_t channel = ConnectChannel(device, P::CAN, 500000, SimJ2534::ConnectFlag::CAN_ID_BOTH);
  // A fresh device numbers its first channel 1, which the log line below also shows.
  EXPECT_EQ(channel, 1u);
  EXPECT_EQ(Sim().LogOf("PassThruConnect"),
            std::vector<std::string>{V5() ? "PassThruConnect(dev=1, proto=5, flags=0x800, baud=500000, res=[conn=1, pins=6,14]) -> 0 chan=1"
                                          : "PassThruConnect(dev=1, proto=5, flags=0x800, baud=500000) -> 0 chan=1"});
}

TEST_P(SimChannels, OneProtocolOrPinAtATime) {
  const uint32_t device = OpenDevice();
  const uint32_t first = ConnectChannel(device, P::CAN, 500000);
  uint32_t channel = 0;
  // The second CAN connect collides with the first; 05.00 reports the pins, 04.04 the resource.
  EXPECT_EQ(Connect(device, P::CAN, 0, 250000, channel), V5() ? kPinInUse : kResourceConflict);
  ASSERT_EQ(Disconnect(first), kOk);
  EXPECT_EQ(Connect(device, P::CAN, 0, 250000, channel), kOk) << "free again after the disconnect";
  // The freed id is not reused: the new channel gets the next number.
  EXPECT_EQ(channel, first + 1);
}

TEST_P(SimChannels, DisconnectAndCloseEndChannels) {
  const uint32_t device = OpenDevice();
  const uint32_t a = ConnectChannel(device, P::CAN, 500000);
  const uint32_t b = ConnectChannel(device, P::ISO14230, 10400);
  EXPECT_EQ(Disconnect(a), kOk);
  // A second disconnect of the same id fails, and the last-error text names that id.
  EXPECT_EQ(Disconnect(a), kInvalidChannelId);
  EXPECT_EQ(LastError(), "PassThruDisconnect: no physical channel " + std::to_string(a) + " is connected");
  uint32_t value = 0;
  EXPECT_EQ(GetConfig(a, 1, value), kInvalidChannelId);
  ASSERT_EQ(Close(device), kOk);
  // Channel b was never disconnected; closing the device alone must end it.
  EXPECT_EQ(GetConfig(b, 1, value), kInvalidChannelId) << "closing the device ends its channels";
}

// Each subclass is bound by SIM_ONLY_VERSION to one version, so its tests need no version
// branches.
class SimChannelsV0500 : public SimChannels {};
SIM_ONLY_VERSION(SimChannelsV0500, SimApi::V0500);
class SimChannelsV0404 : public SimChannels {};
SIM_ONLY_VERSION(SimChannelsV0404, SimApi::V0404);

TEST_P(SimChannelsV0500, ConnectChecksTheConnectorAndPins) {
  const uint32_t device = OpenDevice();
  auto connect = F<SimJ2534::PassThruConnectV0500Fn>("PassThruConnect");
  struct Case {
    uint32_t Protocol, Flags, Baud, Connector;
    std::vector<uint32_t> Pins;
    int32_t Status;
  };
  // The cases share one device and run in order: the J1850PWM case takes pin 2, so the J1850VPW
  // case after it gets kPinInUse. Reordering them changes the expected statuses.
  const Case cases[] = {
      {P::CAN, 0, 500000, 1, {7, 15}, kPinNotSupported},
      {P::CAN, 0, 500000, 2, {6, 14}, kPinNotSupported},
      {P::CAN, 0, 500000, 1, {}, kPinNotSupported},
      {P::ISO9141, SimJ2534::ConnectFlag::K_LINE_ONLY, 10400, 1, {7}, kOk},
      {P::CAN, 0, 500000, 1, {3, 11}, kOk},
      {P::SCI_A_ENGINE, 0, 7812, 1, {6, 7}, kPinNotSupported},
      {P::SCI_A_ENGINE, 0, 7812, 1, {15, 9}, kOk},
      {P::J1850PWM, 0, 41600, 1, {2, 10}, kOk},
      {P::J1850VPW, 0, 10400, 1, {2}, kPinInUse},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> pins = c.Pins;
    uint32_t channel = 0;
    // The pointer refers to the local copy, which lives until the call returns.
    SimJ2534::ResourceStruct resources{c.Connector, static_cast<uint32_t>(pins.size()), pins.data()};
    EXPECT_EQ(connect(device, c.Protocol, c.Flags, c.Baud, resources, &channel), c.Status) << c.Protocol;
  }
  uint32_t channel = 0;
  // Two pins announced with a null pin array; the log below shows the pointer as NULL.
  EXPECT_EQ(connect(device, P::CAN, 0, 500000, {1, 2, nullptr}, &channel), kNullParameter);
  EXPECT_EQ(Sim().LogOf("PassThruConnect").back(), "PassThruConnect(dev=1, proto=5, flags=0x0, baud=500000, res=[conn=1, pins=NULL]) -> 4");
}

TEST_P(SimChannelsV0404, PinSwitchedProtocolsSendOnlyOncePinsAreSelected) {
  const uint32_t device = OpenDevice();
  const uint32_t channel = ConnectChannel(device, P::ISO15765_PS, 500000);
  const uint32_t plain = ConnectChannel(device, P::CAN, 500000);
  const Msg request = TxMsg(P::ISO15765_PS, "00 00 07 E0 3E 00");
  uint32_t count = 0;
  // Until pins are selected, a pin-switched channel sends nothing and reports a count of 0.
  EXPECT_EQ(Write(channel, {request}, count), kPinNotSupported);
  EXPECT_EQ(count, 0u);

  // Parameter 0x8001 is J1962_PINS, as the log line below names it. The value 0x0102 is refused
  // while 0x030B is accepted; the log prints 0x030B in decimal: 3 * 256 + 11 = 779.
  EXPECT_EQ(SetConfig(channel, 0x8001, 0x0102), kIoctlValueNotSupported);
  EXPECT_EQ(SetConfig(plain, 0x8001, 0x030B), kParamNotSupported) << "J1962_PINS is for pin-switched channels";
  ASSERT_EQ(SetConfig(channel, 0x8001, 0x030B), kOk);
  EXPECT_EQ(Sim().LogOf("PassThruIoctl").back(), "PassThruIoctl(target=1, SET_CONFIG, in=[J1962_PINS=779]) -> 0");
  EXPECT_EQ(Write(channel, {request}, count), kOk);
  EXPECT_EQ(count, 1u);
}

TEST_P(SimChannelsV0500, LogicalChannelsAreCheckedAndEndWithTheirPhysicalChannel) {
  const uint32_t device = OpenDevice();
  const uint32_t can = ConnectChannel(device, P::CAN, 500000);
  const uint32_t kline = ConnectChannel(device, P::ISO14230, 10400);
  const auto good = Descriptor("00 00 07 E0 00", "00 00 07 E8 00");
  const struct {
    uint32_t Physical, Protocol;
    SimJ2534::Iso15765ChannelDescriptor Descriptor;
    int32_t Status;
  } cases[] = {
      {can + 10, P::ISO15765_LOGICAL, good, kInvalidChannelId},
      {kline, P::ISO15765_LOGICAL, good, kLogChanNotAllowed},
      {can, P::CAN, good, kProtocolNotSupported},
      {can, P::ISO15765_LOGICAL, Descriptor("00 00 07 E0 00", "00 00 07 E0 00"), kInvalidChannelDescriptor},
      {can, P::ISO15765_LOGICAL, Descriptor("00 00 17 E0 00", "00 00 07 E8 00"), kInvalidChannelDescriptor},
      {can, P::ISO15765_LOGICAL, Descriptor("18 DA 10 F1 00", "18 DA F1 10 00", 0x100), kOk},
      {can, P::ISO15765_LOGICAL, good, kOk},
      {can, P::ISO15765_LOGICAL, good, kNotUnique},
  };
  uint32_t logical = 0;
  for (const auto& c : cases) EXPECT_EQ(LogicalConnect(c.Physical, c.Descriptor, logical, c.Protocol), c.Status);
  EXPECT_EQ(F<SimJ2534::PassThruLogicalConnectFn>("PassThruLogicalConnect")(can, P::ISO15765_LOGICAL, 0, nullptr, &logical),
            kNullParameter);
  // Entry 6 is the seventh call, the first good descriptor. Channels 1 and 2 are physical and 3 is
  // the extended-id logical channel, so this one is 4.
  EXPECT_EQ(Sim().LogOf("PassThruLogicalConnect").at(6),
            "PassThruLogicalConnect(chan=1, proto=512, flags=0x0, desc=[localtx=0x0, remotetx=0x0, local=00 00 07 E0 00, "
            "remote=00 00 07 E8 00]) -> 0 chan=4");

  auto logicalDisconnect = F<SimJ2534::PassThruLogicalDisconnectFn>("PassThruLogicalDisconnect");
  // Each disconnect call refuses the other kind of channel. Ending the physical CAN channel then
  // ends its logical channels too.
  EXPECT_EQ(Disconnect(logical), kInvalidChannelId) << "a logical channel ends by PassThruLogicalDisconnect";
  EXPECT_EQ(logicalDisconnect(can), kInvalidChannelId);
  ASSERT_EQ(Disconnect(can), kOk);
  EXPECT_EQ(logicalDisconnect(logical), kInvalidChannelId) << "gone with its physical channel";
}

TEST_P(SimChannelsV0500, SelectReportsTheChannelsWithMessagesFirst) {
  const uint32_t can = ConnectChannel(OpenDevice(), P::CAN, 500000);
  uint32_t a = 0, b = 0;
  ASSERT_EQ(LogicalConnect(can, "00 00 07 E0 00", "00 00 07 E8 00", a), kOk);
  ASSERT_EQ(LogicalConnect(can, "00 00 07 E1 00", "00 00 07 E9 00", b), kOk);
  auto select = F<SimJ2534::PassThruSelectFn>("PassThruSelect");

  uint32_t list[2] = {a, b};
  // The fields are count, threshold and list. Select rewrites the count and the list, so the set
  // is rebuilt before each call.
  SimJ2534::SChannelSet set{2, 1, list};
  EXPECT_EQ(select(&set, 1, 0), kBufferEmpty);
  EXPECT_EQ(set.ChannelCount, 0u);

  Sim().Apply("rx chan=" + std::to_string(b) + " msg={proto=512 data=00 00 07 E9 01}");
  set = {2, 1, list};
  ASSERT_EQ(select(&set, 1, 0), kOk);
  EXPECT_EQ(set.ChannelCount, 1u);
  EXPECT_EQ(list[0], b);
  // Ready channels are moved to the front of the list, and the rest follow.
  EXPECT_EQ(list[1], a);

  list[0] = a;
  list[1] = b;
  // A threshold of 2 with only b holding a message: the select times out and still reports the one
  // ready channel. It also reorders the list to b,a, which the logged list of the next select
  // shows.
  set = {2, 2, list};
  // The select waits out its time from its own start, after the test's clock: exact.
  auto start = Clock::now();
  EXPECT_EQ(select(&set, 1, 60), kTimeout);
  EXPECT_GE(Clock::now() - start, 60ms);
  EXPECT_EQ(set.ChannelCount, 1u);

  // The delay counts from the statement, which the test's clock precedes: the lower bound is
  // exact. The upper bound catches a select that waits out its 3000 ms.
  start = Clock::now();
  // The message for channel a arrives 80 ms later, which brings the set up to its threshold of 2.
  Sim().Apply("rx chan=" + std::to_string(a) + " delay=80 msg={proto=512 data=00 00 07 E8 01}");
  set = {2, 2, list};
  ASSERT_EQ(select(&set, 1, 3000), kOk);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 80ms);
  EXPECT_LT(waited, 2000ms) << "the select ends when the threshold is reached";
  EXPECT_EQ(set.ChannelCount, 2u);
  EXPECT_EQ(Sim().LogOf("PassThruSelect").back(),
            "PassThruSelect(set=[count=2, threshold=2, chans=" + std::to_string(b) + "," + std::to_string(a) +
                "], type=1, timeout=3000) -> 0 ready=[" + std::to_string(b) + "," + std::to_string(a) + "]");

  // Each error check gets a valid set except for the point under test: select type 2, a null set,
  // a threshold above the channel count (3 > 2), and an id that was never connected.
  set = {2, 1, list};
  EXPECT_EQ(select(&set, 2, 0), kSelectTypeNotSupported);
  EXPECT_EQ(select(nullptr, 1, 0), kNullParameter);
  set = {2, 3, list};
  EXPECT_EQ(select(&set, 1, 0), kExceededLimit);
  uint32_t unknown[1] = {99};
  set = {1, 1, unknown};
  EXPECT_EQ(select(&set, 1, 0), kInvalidChannelId);
}

}  // namespace
}  // namespace SimTests
