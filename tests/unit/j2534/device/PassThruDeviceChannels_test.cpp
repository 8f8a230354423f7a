// Channels of the device against the simulated library: Connect on both API versions (the 04.04
// pin selection and its failures, the 05.00 resource structure by value), Disconnect and
// LogicalDisconnect with the periodic entries of their channel, LogicalConnect, the unlocked
// configuration call, and the order of the checks before any library call.
#include <string>
#include <vector>

#include "DeviceTestFixture.h"

namespace Velmar::J2534::DeviceTests {
namespace {

using Lines = std::vector<std::string>;

// Only the two transmit flags vary; the local and remote byte strings are fixed to the ones the
// log lines below expect.
ISO15765ChannelDescriptor Descriptor(uint32_t localTxFlags, uint32_t remoteTxFlags) {
  return ISO15765ChannelDescriptor(localTxFlags, remoteTxFlags, Hex("00 00 07 E0 00"), Hex("00 00 07 E8 00"));
}

// One Connect call's arguments and the complete call log expected after it.
struct ConnectCase {
  ProtocolID Protocol;
  ConnectFlags Flags;
  uint32_t BaudRate;
  Lines Log;
};

// DeviceChannels runs on both API versions; the two suites below run on one version each.
class DeviceChannels : public DeviceTest {};
DEVICE_BOTH_VERSIONS(DeviceChannels);
class DeviceChannelsV0404 : public DeviceTest {};
DEVICE_ONLY_VERSION(DeviceChannelsV0404, V0404);
class DeviceChannelsV0500 : public DeviceTest {};
DEVICE_ONLY_VERSION(DeviceChannelsV0500, V0500);

// On 04.04, ISO15765 and ISO9141 connect with a single call. The _3_11 protocols connect as 32772
// and 32773, and each is followed by a SET_CONFIG on the new channel with J1962_PINS=779, which is
// 0x030B: pin 3 in the upper byte and 11 in the lower.
TEST_P(DeviceChannelsV0404, ConnectSelectsPins3And11AfterConnectingThePinSwitchedProtocols) {
  const std::vector<ConnectCase> cases = {
      {ProtocolID::ISO15765, ConnectFlags::NONE, 500000,
       {"PassThruConnect(dev=1, proto=6, flags=0x0, baud=500000) -> 0 chan=1"}},
      {ProtocolID::ISO9141, ConnectFlags::K_LINE_ONLY, 10400,
       {"PassThruConnect(dev=1, proto=3, flags=0x1000, baud=10400) -> 0 chan=1"}},
      {ProtocolID::CAN_3_11, ConnectFlags::CAN_29BIT_ID, 500000,
       {"PassThruConnect(dev=1, proto=32772, flags=0x100, baud=500000) -> 0 chan=1",
        "PassThruIoctl(target=1, SET_CONFIG, in=[J1962_PINS=779]) -> 0"}},
      {ProtocolID::ISO15765_3_11, ConnectFlags::NONE, 250000,
       {"PassThruConnect(dev=1, proto=32773, flags=0x0, baud=250000) -> 0 chan=1",
        "PassThruIoctl(target=1, SET_CONFIG, in=[J1962_PINS=779]) -> 0"}},
  };
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(ToString(c.Protocol));
    // Each case starts from a fresh simulation, so the device and channel ids are 1 again and the
    // log holds only this case's calls.
    Sim().Reset();
    PassThruDevice& device = OpenDevice();
    EXPECT_EQ(device.Connect(c.Protocol, c.Flags, c.BaudRate), 1u);
    EXPECT_EQ(Log(), c.Log);
  }
}

// The pin selection fails: the error goes to the client and the channel stays connected.
struct PinSelectionCase {
  // Scenario forces the outcome of the pin selection; LogAfterConnect holds the entries expected
  // after the PassThruConnect line.
  const char* Scenario;
  int32_t Code;
  const char* Message;
  Lines LogAfterConnect;
};

TEST_P(DeviceChannelsV0404, AFailingPinSelectionLeavesTheChannelConnected) {
  const char* selection = "PassThruIoctl(target=1, SET_CONFIG, in=[J1962_PINS=779])";
  // The forced status 15 is reported as code 3 with a protocol-not-supported text. ERR_FAILED (7)
  // also queries PassThruGetLastError and takes its text as the message. Status 5 keeps its code
  // and gets the standard SCONFIG_LIST text.
  const std::vector<PinSelectionCase> cases = {
      {"force PassThruIoctl ioctl=SET_CONFIG status=ERR_IOCTL_ID_NOT_SUPPORTED", 3,
       "The specified protocol is not supported by the connected device.", {std::string(selection) + " -> 15"}},
      {R"(force PassThruIoctl ioctl=SET_CONFIG status=ERR_FAILED lasterror="no pin 3")", 7, "no pin 3",
       {std::string(selection) + " -> 7", R"(PassThruGetLastError() -> 0 text="no pin 3")"}},
      {"force PassThruIoctl ioctl=SET_CONFIG status=ERR_IOCTL_VALUE_NOT_SUPPORTED", 5,
       "Value referenced in the SCONFIG_LIST structure is either invalid, out of range, or not applicable for the "
       "current channel.",
       {std::string(selection) + " -> 5"}},
  };
  for (const PinSelectionCase& c : cases) {
    SCOPED_TRACE(c.Scenario);
    Sim().Reset();
    PassThruDevice& device = OpenDevice();
    // Applied after opening, so the forced status is in force for the Connect below.
    Sim().Apply(c.Scenario);
    const std::optional<DeviceError> error =
        DeviceErrorOf([&] { device.Connect(ProtocolID::CAN_3_11, ConnectFlags::NONE, 500000); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Code, c.Code);
    EXPECT_EQ(error->Message, c.Message);
    Lines expected{"PassThruConnect(dev=1, proto=32772, flags=0x0, baud=500000) -> 0 chan=1"};
    expected.insert(expected.end(), c.LogAfterConnect.begin(), c.LogAfterConnect.end());
    EXPECT_EQ(Log(), expected) << "no PassThruDisconnect";
    // This disconnect succeeds without a forced status, which shows that channel 1 still existed
    // in the simulation.
    device.Disconnect(1);
    EXPECT_EQ(LogOf("PassThruDisconnect"), Lines{"PassThruDisconnect(chan=1) -> 0"}) << "the channel was still there";
  }
}

// On 05.00 the pins travel in the res structure of the connect call. K_LINE_ONLY drops pin 15 from
// ISO9141. CAN_3_11 connects as protocol 5 like ISO15765, but with pins 3,11 instead of 6,14.
TEST_P(DeviceChannelsV0500, ConnectPassesTheProtocolsJ1962PinsByValue) {
  const std::vector<ConnectCase> cases = {
      {ProtocolID::ISO9141, ConnectFlags::K_LINE_ONLY, 10400,
       {"PassThruConnect(dev=1, proto=3, flags=0x1000, baud=10400, res=[conn=1, pins=7]) -> 0 chan=1"}},
      {ProtocolID::ISO9141, ConnectFlags::NONE, 10400,
       {"PassThruConnect(dev=1, proto=3, flags=0x0, baud=10400, res=[conn=1, pins=7,15]) -> 0 chan=1"}},
      {ProtocolID::ISO14230, ConnectFlags::K_LINE_ONLY, 10400,
       {"PassThruConnect(dev=1, proto=4, flags=0x1000, baud=10400, res=[conn=1, pins=7]) -> 0 chan=1"}},
      {ProtocolID::ISO15765, ConnectFlags::NONE, 500000,
       {"PassThruConnect(dev=1, proto=5, flags=0x0, baud=500000, res=[conn=1, pins=6,14]) -> 0 chan=1"}},
      // On 05.00 the pins travel in the connect call: no pin selection afterwards.
      {ProtocolID::CAN_3_11, ConnectFlags::CAN_29BIT_ID, 500000,
       {"PassThruConnect(dev=1, proto=5, flags=0x100, baud=500000, res=[conn=1, pins=3,11]) -> 0 chan=1"}},
      {ProtocolID::J1850VPW, ConnectFlags::NONE, 10400,
       {"PassThruConnect(dev=1, proto=1, flags=0x0, baud=10400, res=[conn=1, pins=2]) -> 0 chan=1"}},
  };
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(ToString(c.Protocol) + " " + ToString(c.Flags));
    Sim().Reset();
    PassThruDevice& device = OpenDevice();
    EXPECT_EQ(device.Connect(c.Protocol, c.Flags, c.BaudRate), 1u);
    EXPECT_EQ(Log(), c.Log);
  }
}

TEST_P(DeviceChannels, ConnectReturnsTheLibrarysIdOrItsError) {
  PassThruDevice& device = OpenDevice();
  // The forced id reaches the caller unchanged.
  Sim().Apply("force PassThruConnect run id=42");
  EXPECT_EQ(device.Connect(ProtocolID::CAN, ConnectFlags::NONE, 500000), 42u);

  // A failed connect of a pin-switched protocol selects no pins.
  Sim().ClearLog();
  // The forced status comes back as code 25, and the log keeps only the connect line, with no
  // SET_CONFIG after it.
  Sim().Apply("force PassThruConnect status=ERR_BAUDRATE_NOT_SUPPORTED");
  const std::optional<DeviceError> error =
      DeviceErrorOf([&] { device.Connect(ProtocolID::CAN_3_11, ConnectFlags::NONE, 1); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, 25);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_TRUE(Log()[0].starts_with("PassThruConnect(")) << Log()[0];
}

// Protocol 11 is no known ProtocolID. It is refused only once the device is open and loaded:
// closed, the open check answers first; disposed, the library check does. When it is refused, the
// library is not called.
TEST_P(DeviceChannels, AnUnknownProtocolIsRefusedInsideTheGuards) {
  PassThruDevice& device = CreateDevice();
  const auto connect = [&] { device.Connect(static_cast<ProtocolID>(11), ConnectFlags::NONE, 500000); };
  EXPECT_EQ(ErrorOf(connect), "InvalidOperationException: The PassThru device is not open");
  ASSERT_TRUE(device.Open());
  Sim().ClearLog();
  EXPECT_EQ(ErrorOf(connect), "ArgumentException: Invalid protocol ID: 11");
  EXPECT_TRUE(Log().empty());
  device.Close();
  EXPECT_EQ(ErrorOf(connect), "InvalidOperationException: The PassThru device is not open") << "closed";
  device.Dispose();
  EXPECT_EQ(ErrorOf(connect), "InvalidOperationException: The J2534 device library is not loaded.");
}

TEST_P(DeviceChannels, DisconnectForgetsThePeriodicMessagesOfItsChannelOnlyAfterSuccess) {
  PassThruDevice& device = OpenDevice();
  // Channel 3 was never connected, so the disconnect is forced to succeed.
  Sim().Apply("force PassThruDisconnect");
  device.Disconnect(3);
  EXPECT_EQ(Log(), Lines{"PassThruDisconnect(chan=3) -> 0"});
  // With no periodic message ever recorded, the device has no list at all.
  EXPECT_EQ(PeriodicChannels(), std::nullopt) << "no list without a periodic message";

  RecordPeriodic(3, 1);
  RecordPeriodic(4, 2);
  RecordPeriodic(3, 3);
  Sim().ClearLog();
  Sim().Apply("force PassThruDisconnect status=ERR_INVALID_CHANNEL_ID");
  // A failed disconnect leaves every recorded entry, including both entries for channel 3.
  const std::optional<DeviceError> error = DeviceErrorOf([&] { device.Disconnect(3); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, 2);
  EXPECT_EQ(PeriodicChannels(), (std::vector<uint32_t>{3, 4, 3}));

  // Two statements force the next two disconnects, for channels 3 and 4, which have no channel
  // behind them.
  Sim().Apply("force PassThruDisconnect; force PassThruDisconnect");
  device.Disconnect(3);
  // Both channel-3 entries go, and the channel-4 entry keeps its place.
  EXPECT_EQ(PeriodicChannels(), (std::vector<uint32_t>{4}));
  device.Disconnect(4);
  // Removing the last entry leaves an empty list, not a missing one.
  EXPECT_EQ(PeriodicChannels(), std::vector<uint32_t>{}) << "an emptied list stays";
  EXPECT_EQ(Log(), (Lines{"PassThruDisconnect(chan=3) -> 2", "PassThruDisconnect(chan=3) -> 0",
                          "PassThruDisconnect(chan=4) -> 0"}));
}

TEST_P(DeviceChannelsV0500, LogicalChannelsOnAPhysicalOne) {
  // OpenChannel gives CAN channel 1, so the first logical channel gets id 2.
  const uint32_t can = OpenChannel();
  PassThruDevice& device = Device();
  EXPECT_EQ(device.LogicalConnect(can, 0, Descriptor(0, 0)), 2u);
  EXPECT_EQ(Log(), Lines{"PassThruLogicalConnect(chan=1, proto=512, flags=0x0, desc=[localtx=0x0, remotetx=0x0, "
                         "local=00 00 07 E0 00, remote=00 00 07 E8 00]) -> 0 chan=2"});

  // The protocol is always ISO15765_LOGICAL; the flags pass unchanged.
  Sim().ClearLog();
  Sim().Apply("force PassThruLogicalConnect id=9");
  // The parent here is logical channel 2 itself, and the flags 0x40 pass through unchanged.
  EXPECT_EQ(device.LogicalConnect(2, 0x40, Descriptor(0x40, 0x80)), 9u);
  EXPECT_EQ(Log(), Lines{"PassThruLogicalConnect(chan=2, proto=512, flags=0x40, desc=[localtx=0x40, remotetx=0x80, "
                         "local=00 00 07 E0 00, remote=00 00 07 E8 00]) -> 0 chan=9"});

  Sim().Apply("force PassThruLogicalConnect status=ERR_INVALID_CHANNEL_ID");
  const std::optional<DeviceError> error = DeviceErrorOf([&] { device.LogicalConnect(7, 0, Descriptor(0, 0)); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, 2);

  // Disconnecting the logical channel forgets its periodic messages, not its physical channel's.
  RecordPeriodic(2, 1);
  RecordPeriodic(can, 2);
  RecordPeriodic(2, 3);
  Sim().ClearLog();
  Sim().Apply("force PassThruLogicalDisconnect status=ERR_INVALID_CHANNEL_ID");
  // The forced status 2 comes back as a J2534DeviceException with the invalid-channel text.
  EXPECT_EQ(ErrorOf([&] { device.LogicalDisconnect(2); }),
            "J2534DeviceException: An invalid channel ID was specified.");
  EXPECT_EQ(PeriodicChannels(), (std::vector<uint32_t>{2, can, 2}));
  device.LogicalDisconnect(2);
  EXPECT_EQ(PeriodicChannels(), std::vector<uint32_t>{can});
  EXPECT_EQ(Log(), (Lines{"PassThruLogicalDisconnect(chan=2) -> 2", "PassThruLogicalDisconnect(chan=2) -> 0"}));
}

TEST_P(DeviceChannels, SetConfigurationCoreHandsOverEveryPairAndReturnsTheStatusUnjudged) {
  const uint32_t channel = OpenChannel();
  std::vector<PassThruConfig> pairs = {{ConfigParameter::DATA_RATE, 500000}, {ConfigParameter::LOOPBACK, 1}};
  // Every pair goes in one SET_CONFIG call, in the order given.
  EXPECT_EQ(Device().SetConfigurationCore(channel, pairs), J2534ErrorCode::STATUS_NOERROR);
  EXPECT_EQ(Log(), Lines{"PassThruIoctl(target=1, SET_CONFIG, in=[DATA_RATE=500000, LOOPBACK=1]) -> 0"});

  Sim().ClearLog();
  Sim().Apply("force PassThruIoctl ioctl=SET_CONFIG status=ERR_FAILED");
  // A failing status is returned, not thrown.
  EXPECT_EQ(Device().SetConfigurationCore(channel, pairs), J2534ErrorCode::ERR_FAILED);
  EXPECT_EQ(Log(), Lines{"PassThruIoctl(target=1, SET_CONFIG, in=[DATA_RATE=500000, LOOPBACK=1]) -> 7"})
      << "no last-error query: the status is the caller's to judge";
}

// Argument and version checks come first, then the library check, then the open check; a
// refusal calls nothing in the library.
TEST_P(DeviceChannels, ChecksRunInTheirOrderBeforeAnyLibraryCall) {
  const std::string notOpen = "InvalidOperationException: The PassThru device is not open";
  const std::string notLoaded = "InvalidOperationException: The J2534 device library is not loaded.";
  // On 04.04 both logical operations have a version refusal; on 05.00 the text is empty, so they
  // fall through to the open and library checks.
  const std::string logicalConnect =
      V5() ? "" : "InvalidOperationException: Logical connect requires a J2534 version 5.00 device.";
  const std::string logicalDisconnect =
      V5() ? "" : "InvalidOperationException: Logical disconnect requires a J2534 version 5.00 device.";
  struct Operation {
    const char* Name;
    std::function<void(PassThruDevice&)> Call;
    std::string VersionRefusal;
  };
  // Operations 3 and 4 are picked by index below, so the order of this list matters.
  const std::vector<Operation> operations = {
      {"Connect", [](PassThruDevice& d) { d.Connect(ProtocolID::CAN, ConnectFlags::NONE, 500000); }, ""},
      {"Connect 11", [](PassThruDevice& d) { d.Connect(static_cast<ProtocolID>(11), ConnectFlags::NONE, 1); }, ""},
      {"Disconnect", [](PassThruDevice& d) { d.Disconnect(1); }, ""},
      {"LogicalConnect", [](PassThruDevice& d) { d.LogicalConnect(1, 0, Descriptor(0, 0)); }, logicalConnect},
      {"LogicalDisconnect", [](PassThruDevice& d) { d.LogicalDisconnect(2); }, logicalDisconnect},
      {"ReadVersion", [](PassThruDevice& d) { d.ReadVersion(); }, ""},
  };
  // The device is created but not opened, so every operation without a version refusal meets the
  // open check.
  PassThruDevice& device = CreateDevice();
  for (const Operation& op : operations) {
    EXPECT_EQ(ErrorOf([&] { op.Call(device); }), op.VersionRefusal.empty() ? notOpen : op.VersionRefusal) << op.Name;
  }
  // Only on 04.04: the device is opened there, and the version refusal still comes, so it runs
  // before the open check. On 05.00 an open device would pass the logical calls to the library.
  if (!V5()) {
    ASSERT_TRUE(device.Open());
    Sim().ClearLog();
    EXPECT_EQ(ErrorOf([&] { operations[3].Call(device); }), logicalConnect) << "open";
    EXPECT_EQ(ErrorOf([&] { operations[4].Call(device); }), logicalDisconnect) << "open";
  }
  // Once disposed, the library check answers instead of the open check, while the version refusal
  // still comes before both.
  device.Dispose();
  for (const Operation& op : operations) {
    EXPECT_EQ(ErrorOf([&] { op.Call(device); }), op.VersionRefusal.empty() ? notLoaded : op.VersionRefusal) << op.Name;
  }
  // On 04.04 the log was cleared after Open, so any entry here could only come from a refused
  // call.
  EXPECT_TRUE(Log().empty());
}

}  // namespace
}  // namespace Velmar::J2534::DeviceTests
