// I/O controls of the simulated device: configuration, battery voltage (READ_VBATT on 04.04,
// READ_PIN_VOLTAGE on 05.00), the K-line initialisations, buffer clears, the functional lookup
// table and unknown controls.
#include "SimFixture.h"

namespace SimTests {
namespace {

// The fixture is instantiated for both API versions on the next line; the tests branch on V5()
// wherever 05.00 behaves differently from 04.04.
class SimIoctl : public SimFixture {};
SIM_BOTH_VERSIONS(SimIoctl);

TEST_P(SimIoctl, ConfigurationIsKeptPerChannel) {
  const uint32_t device = OpenDevice();
  const uint32_t can = ConnectChannel(device, P::CAN, 500000);
  const uint32_t kline = ConnectChannel(device, P::ISO14230, 10400);
  struct Case {
    uint32_t Channel, Parameter, Value;
  };
  // The GET_CONFIG log names parameter 1 DATA_RATE and parameter 3 LOOPBACK. Each channel reports
  // the rate it was connected with (500000, 10400). The other values are the simulator's defaults.
  // The streamed parameter id shows which case failed.
  const Case defaults[] = {{can, 1, 500000}, {can, 3, 0}, {can, 23, 80}, {kline, 1, 10400}, {kline, 10, 110}, {kline, 22, 0}};
  for (const Case& c : defaults) {
    uint32_t value = 0;
    ASSERT_EQ(GetConfig(c.Channel, c.Parameter, value), kOk) << c.Parameter;
    EXPECT_EQ(value, c.Value) << c.Parameter;
  }
  // One parameter is changed on each channel, and then values are read across both. This shows
  // that LOOPBACK set on the CAN channel does not leak into the K-line channel.
  ASSERT_EQ(SetConfig(can, 3, 1), kOk);
  ASSERT_EQ(SetConfig(kline, 10, 55), kOk);
  uint32_t value = 0;
  ASSERT_EQ(GetConfig(can, 3, value), kOk);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(GetConfig(kline, 3, value), kOk);
  EXPECT_EQ(value, 0u) << "LOOPBACK of the other channel is unchanged";
  ASSERT_EQ(GetConfig(kline, 10, value), kOk);
  EXPECT_EQ(value, 55u);

  // LOOPBACK accepts only 0 and 1, and DATA_RATE refuses a rate such as 12345. Both are value
  // errors, not unknown-parameter errors.
  EXPECT_EQ(SetConfig(can, 3, 2), kIoctlValueNotSupported);
  EXPECT_EQ(SetConfig(can, 1, 12345), kIoctlValueNotSupported);
  EXPECT_EQ(SetConfig(can, 10, 1), kParamNotSupported) << "P3_MIN is a K-line parameter";
  // Parameter 2 is refused on a CAN channel for reading as well as writing.
  EXPECT_EQ(GetConfig(can, 2, value), kParamNotSupported);
  EXPECT_EQ(Ioctl(can, I::GET_CONFIG, nullptr, nullptr), kNullParameter);
  // The list claims two entries but has no array, so the count alone does not make the call go
  // ahead.
  SimJ2534::SConfigList noEntries{2, nullptr};
  EXPECT_EQ(Ioctl(can, I::SET_CONFIG, &noEntries, nullptr), kNullParameter);
}

TEST_P(SimIoctl, GetConfigFillsEveryEntryAndLogsBothSides) {
  const uint32_t can = ConnectChannel(OpenDevice(), P::CAN, 250000);
  // Entries go in with Value 0, and the call overwrites each Value in place. The log names
  // parameter 24 SYNC_JUMP_WIDTH, whose default at 250000 is 15.
  SimJ2534::SConfig entries[] = {{1, 0}, {3, 0}, {24, 0}};
  SimJ2534::SConfigList list{3, entries};
  ASSERT_EQ(Ioctl(can, I::GET_CONFIG, &list, nullptr), kOk);
  EXPECT_EQ(entries[0].Value, 250000u);
  EXPECT_EQ(entries[1].Value, 0u);
  EXPECT_EQ(entries[2].Value, 15u);
  // The log line records the entries twice: first as passed in (all zero), then as returned.
  // target=1 is the id of this first channel.
  EXPECT_EQ(Sim().LogOf("PassThruIoctl").back(),
            "PassThruIoctl(target=1, GET_CONFIG, in=[DATA_RATE=0, LOOPBACK=0, SYNC_JUMP_WIDTH=0]) -> 0 "
            "values=[DATA_RATE=250000, LOOPBACK=0, SYNC_JUMP_WIDTH=15]");
}

TEST_P(SimIoctl, BatteryVoltageIsReadFromTheDevice) {
  const uint32_t device = OpenDevice();
  // The voltage is given in millivolts and comes back unchanged from the read.
  Sim().SetBatteryVoltage(13800);
  uint32_t millivolts = 0;
  // On 04.04 the battery is read on the device id with no input. On 05.00 the same control needs a
  // ResourceStruct naming a connector and its pins.
  if (!V5()) {
    ASSERT_EQ(Ioctl(device, I::READ_VBATT, nullptr, &millivolts), kOk);
    EXPECT_EQ(millivolts, 13800u);
    // device + 1 was never opened.
    EXPECT_EQ(Ioctl(device + 1, I::READ_VBATT, nullptr, &millivolts), kInvalidDeviceId);
    EXPECT_EQ(Ioctl(device, I::READ_VBATT, nullptr, nullptr), kNullParameter);
    // front() is the first ioctl of the test, the successful read, logged with the value it
    // returned.
    EXPECT_EQ(Sim().LogOf("PassThruIoctl").front(), "PassThruIoctl(target=1, READ_VBATT, in=NULL, out=buf) -> 0 value=13800");
    return;
  }
  uint32_t pin = 16;
  // Connector 1 with one pin, pin 16. The struct holds a pointer to pin, so later assignments to
  // pin change the request without rebuilding the struct.
  SimJ2534::ResourceStruct resource{1, 1, &pin};
  ASSERT_EQ(Ioctl(device, I::READ_VBATT, &resource, &millivolts), kOk);
  EXPECT_EQ(millivolts, 13800u);
  EXPECT_EQ(Sim().LogOf("PassThruIoctl").front(),
            "PassThruIoctl(target=1, READ_PIN_VOLTAGE, in=[conn=1, pins=16], out=buf) -> 0 value=13800");
  pin = 15;
  ASSERT_EQ(Ioctl(device, I::READ_VBATT, &resource, &millivolts), kOk);
  EXPECT_EQ(millivolts, 0u) << "nothing drives pin 15";
  pin = 17;
  // Pin 17 is outside the pins the simulator supports. Connector 2 is refused below even with pin
  // 16.
  EXPECT_EQ(Ioctl(device, I::READ_VBATT, &resource, &millivolts), kPinNotSupported);
  resource.Connector = 2;
  pin = 16;
  EXPECT_EQ(Ioctl(device, I::READ_VBATT, &resource, &millivolts), kPinNotSupported);
  EXPECT_EQ(Ioctl(device, I::READ_VBATT, nullptr, &millivolts), kNullParameter);
}

TEST_P(SimIoctl, FiveBaudInitGivesTheKeyBytes) {
  const uint32_t device = OpenDevice();
  const uint32_t channel = ConnectChannel(device, P::ISO9141, 10400);
  // The ECU address goes in as one byte. The two-byte keys buffer is offered through NumOfBytes 2,
  // which also receives the count written.
  uint8_t address = 0x33;
  uint8_t keys[2] = {0, 0};
  SimJ2534::SByteArray in{1, &address};
  SimJ2534::SByteArray out{2, keys};
  ASSERT_EQ(Ioctl(channel, I::FIVE_BAUD_INIT, &in, &out), kOk);
  // The simulator's default key bytes are 08 08. After the script on the next lines, the first key
  // becomes 94.
  EXPECT_EQ(keys[0], 0x08);
  EXPECT_EQ(keys[1], 0x08);
  EXPECT_EQ(out.NumOfBytes, 2u);
  EXPECT_EQ(Sim().LogOf("PassThruIoctl").back(),
            "PassThruIoctl(target=" + std::to_string(channel) + ", FIVE_BAUD_INIT, in=[33], out=bytes[2]) -> 0 bytes=[08 08]");

  Sim().Apply("ecu keybytes=94 08");
  ASSERT_EQ(Ioctl(channel, I::FIVE_BAUD_INIT, &in, &out), kOk);
  EXPECT_EQ(keys[0], 0x94);
  // A capacity of 1 is below the two key bytes. It is reset to 2 so that the following failures
  // come from their own causes.
  out.NumOfBytes = 1;
  EXPECT_EQ(Ioctl(channel, I::FIVE_BAUD_INIT, &in, &out), kBufferTooSmall);
  out.NumOfBytes = 2;
  EXPECT_EQ(Ioctl(channel, I::FIVE_BAUD_INIT, &in, nullptr), kNullParameter);
  // With the ECU switched off, nothing answers the address, so the init fails.
  Sim().Apply("ecu off");
  EXPECT_EQ(Ioctl(channel, I::FIVE_BAUD_INIT, &in, &out), kInitFailed);
  // Five-baud init belongs to the ISO 9141 channel; a CAN channel refuses the control.
  const uint32_t can = ConnectChannel(device, P::CAN, 500000);
  EXPECT_EQ(Ioctl(can, I::FIVE_BAUD_INIT, &in, &out), kIoctlIdNotSupported);
}

TEST_P(SimIoctl, FastInitAnswersStartCommunication) {
  const uint32_t device = OpenDevice();
  const uint32_t channel = ConnectChannel(device, P::ISO14230, 10400);
  NativeMsgs request(GetParam(), 1);
  NativeMsgs response(GetParam(), 1, 64);
  // A start-communication request: format byte 81 carries length 1, then target 10, source F1 and
  // service 81.
  request.Set(0, TxMsg(P::ISO14230, "81 10 F1 81"));
  ASSERT_EQ(Ioctl(channel, I::FAST_INIT, request.Data(), response.Data()), kOk);
  const Msg answer = response.Get(0);
  EXPECT_EQ(answer.Protocol, P::ISO14230);
  // The answer's last byte C3 is the low byte of the sum of the six bytes before it (0x3C3).
  // ExtraDataIndex 6 marks that checksum as extra data.
  EXPECT_EQ(answer.Data, Hex("83 F1 10 C1 EF 8F C3"));
  EXPECT_EQ(answer.ExtraDataIndex, 6u);
  EXPECT_EQ(Ioctl(channel, I::FAST_INIT, request.Data(), nullptr), kNullParameter);
  const uint32_t can = ConnectChannel(device, P::CAN, 500000);
  EXPECT_EQ(Ioctl(can, I::FAST_INIT, request.Data(), response.Data()), kIoctlIdNotSupported);
}

TEST_P(SimIoctl, ClearRxBufferDropsWhatWasReceived) {
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  // The request fills the TX buffer and produces an indication and an answer. Clearing both
  // buffers leaves nothing, so a zero-timeout read reports kBufferEmpty.
  Send(channel, TxMsg(IsoProtocol(), "00 00 07 E0 3E 00"));
  ASSERT_EQ(Ioctl(channel, I::CLEAR_TX_BUFFER, nullptr, nullptr), kOk);
  ASSERT_EQ(Ioctl(channel, I::CLEAR_RX_BUFFER, nullptr, nullptr), kOk);
  std::vector<Msg> got;
  EXPECT_EQ(Read(channel, got, 1, 0), kBufferEmpty);
  // channel + 20 was never connected.
  EXPECT_EQ(Ioctl(channel + 20, I::CLEAR_RX_BUFFER, nullptr, nullptr), kInvalidChannelId);
  const auto log = Sim().LogOf("PassThruIoctl");
  // The last log entry is the failed call on channel + 20, so the two clears sit third and second
  // from the end.
  EXPECT_EQ(log.at(log.size() - 3), "PassThruIoctl(target=" + std::to_string(channel) + ", CLEAR_TX_BUFFER, in=NULL, out=NULL) -> 0");
  EXPECT_EQ(log.at(log.size() - 2), "PassThruIoctl(target=" + std::to_string(channel) + ", CLEAR_RX_BUFFER, in=NULL, out=NULL) -> 0");
}

TEST_P(SimIoctl, FunctionalLookupTableBelongsToJ1850Pwm) {
  const uint32_t device = OpenDevice();
  const uint32_t pwm = ConnectChannel(device, P::J1850PWM, 41600);
  // The same two-address table is used for adding and deleting.
  uint8_t addresses[] = {0x6A, 0x6B};
  SimJ2534::SByteArray table{2, addresses};
  EXPECT_EQ(Ioctl(pwm, I::ADD_TO_FUNCT_MSG_LOOKUP_TABLE, &table, nullptr), kOk);
  EXPECT_EQ(Ioctl(pwm, I::DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE, &table, nullptr), kOk);
  EXPECT_EQ(Ioctl(pwm, I::CLEAR_FUNCT_MSG_LOOKUP_TABLE, nullptr, nullptr), kOk);
  EXPECT_EQ(Ioctl(pwm, I::ADD_TO_FUNCT_MSG_LOOKUP_TABLE, nullptr, nullptr), kNullParameter);
  // front() is the ADD call. Its log shows the input bytes and no output part.
  EXPECT_EQ(Sim().LogOf("PassThruIoctl").front(),
            "PassThruIoctl(target=" + std::to_string(pwm) + ", ADD_TO_FUNCT_MSG_LOOKUP_TABLE, in=[6A 6B]) -> 0");
  const uint32_t kline = ConnectChannel(device, P::ISO14230, 10400);
  // A K-line channel refuses the lookup-table controls.
  EXPECT_EQ(Ioctl(kline, I::ADD_TO_FUNCT_MSG_LOOKUP_TABLE, &table, nullptr), kIoctlIdNotSupported);
}

TEST_P(SimIoctl, UnknownControlsAreRefused) {
  const uint32_t channel = ConnectChannel(OpenDevice(), P::CAN, 500000);
  // 0x99 is no known control id. The log prints it as raw hex, along with the numeric result 15
  // that this test equates with kIoctlIdNotSupported.
  EXPECT_EQ(Ioctl(channel, 0x99, nullptr, nullptr), kIoctlIdNotSupported);
  EXPECT_EQ(Sim().LogOf("PassThruIoctl").back(), "PassThruIoctl(target=" + std::to_string(channel) + ", 0x99, in=NULL, out=NULL) -> 15");
}

}  // namespace
}  // namespace SimTests
