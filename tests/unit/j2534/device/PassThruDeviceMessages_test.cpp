// The device's message write and read: which channel a target reaches, the buffer clears before a
// write and their order, the write outcomes per status and timeout, the number of messages a
// read wants and asks for per protocol, indications and response-pending replies dropped from
// the result, and the read over several 05.00 logical channels with PassThruSelect.
#include "MessageTestFixture.h"

namespace Velmar::J2534::MessageTests {
namespace {

using TestSupport::SimApi;

// Shared helpers for the message tests: they build the option and target arguments for the device
// calls and read results back out of the simulator's call log. Tests branch on V5() wherever the
// two library versions log or behave differently.
class PassThruDeviceMessages : public MessageTestFixture {
 protected:
  // A maxMessages of 0 is the default. The count test below shows that 0, like any count below 1,
  // makes the first pass ask the device for 25.
  static ReadMessagesOptions Options(int32_t timeout, int32_t maxMessages = 0) {
    ReadMessagesOptions options;
    options.Timeout = timeout;
    options.MaxMessages = maxMessages;
    return options;
  }

  // The flags are the buffer clears to do before sending. As the clear test traces, 1 clears
  // receive, 2 clears transmit, and 3 clears both, transmit first.
  static WriteMessageOptions Write(int32_t timeout, int32_t flags = 0) {
    WriteMessageOptions options;
    options.Timeout = timeout;
    options.Flags = static_cast<ClearBufferFlags>(flags);
    return options;
  }

  // An empty logicalIds list targets the physical channel alone. The id is passed on as signed, so
  // a channel number must fit in int32_t.
  static ChannelTarget Target(uint32_t channel, std::vector<int32_t> logicalIds = {}) {
    return ChannelTarget(static_cast<int32_t>(channel), std::move(logicalIds));
  }

  // The default is the request that the simulated ECU answers with 00 00 07 E8 7E 00, as the first
  // write test shows. ISO15765_FRAME_PAD appears in the write log as tx=0x40.
  PassThruTxMessage Request(std::string_view hex = "00 00 07 E0 3E 00") const {
    return Tx(ProtocolID::ISO15765, hex, 4, TxFlags::ISO15765_FRAME_PAD);
  }

  // The I/O controls and writes in the log, in order: the control's name or "write", and the channel.
  std::vector<std::string> WriteSteps() const {
    std::vector<std::string> steps;
    for (const std::string& line : Sim().Log()) {
      if (line.starts_with("PassThruIoctl(")) {
        // The ioctl's name is its second argument. It starts just after the first ", " and runs to
        // the next comma, while the channel comes from the line's target= field.
        const size_t name = line.find(", ") + 2;
        steps.push_back(line.substr(name, line.find(',', name) - name) + " " + std::to_string(LogNumber(line, "target")));
      } else if (line.starts_with(WriteEntry())) {
        steps.push_back("write " + std::to_string(LogNumber(line, "chan")));
      }
    }
    return steps;
  }
};
DEVICE_BOTH_VERSIONS(PassThruDeviceMessages);

// ---- write -------------------------------------------------------------------------------------

TEST_P(PassThruDeviceMessages, WriteSendsTheMessageAndTheEcuAnswers) {
  const uint32_t channel = OpenIsoChannel();
  EXPECT_TRUE(Device().WriteMessage(Target(channel), Request(), Write(100)));
  const auto writes = LogOf(WriteEntry());
  ASSERT_EQ(writes.size(), 1u);
  const std::string chan = std::to_string(channel);
  // The two versions log different protocol numbers for the same ISO15765 message (512 against 6).
  // Only the 04.04 write carries a timeout.
  if (V5()) {
    EXPECT_EQ(writes[0], "PassThruQueueMsgs(chan=" + chan +
                             ", num=1, msgs=[{proto=512 tx=0x40 data=00 00 07 E0 3E 00}]) -> 0 num=1");
  } else {
    EXPECT_EQ(writes[0], "PassThruWriteMsgs(chan=" + chan +
                             ", num=1, timeout=100, msgs=[{proto=6 tx=0x40 data=00 00 07 E0 3E 00}]) -> 0 num=1");
  }
  // A single reply is wanted, within 500 ms. The simulator's transmit indication comes back too,
  // but it must not count toward that one.
  const PassThruRxMessages result =
      Device().ReadMessages(ProtocolID::ISO15765, Target(channel), Options(500, 1));
  EXPECT_EQ(Payloads(result), std::vector<std::string>{"00 00 07 E8 7E 00"}) << "the transmit indication is dropped";
  ASSERT_EQ(result.Messages.size(), 1u);
  EXPECT_EQ(result.Messages[0].ProtocolId, ProtocolID::ISO15765);
  // The index is the payload length: the 6 bytes 00 00 07 E8 7E 00 give 6.
  EXPECT_EQ(result.Messages[0].ExtraDataIndex, 6);
}

TEST_P(PassThruDeviceMessages, WriteClearsTransmitThenReceiveBufferBeforeSending) {
  const uint32_t channel = OpenIsoChannel();
  const std::string c = std::to_string(channel);
  struct Case {
    int32_t flags;
    std::vector<std::string> steps;
  };
  // Each flag value maps to the clears it causes. 3 must give the transmit clear before the
  // receive clear, and every clear comes before the write.
  const Case cases[] = {
      {0, {"write " + c}},
      {1, {"CLEAR_RX_BUFFER " + c, "write " + c}},
      {2, {"CLEAR_TX_BUFFER " + c, "write " + c}},
      {3, {"CLEAR_TX_BUFFER " + c, "CLEAR_RX_BUFFER " + c, "write " + c}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.flags);
    // The log is emptied for each case, so WriteSteps sees only this write and its own clears.
    Sim().ClearLog();
    EXPECT_TRUE(Device().WriteMessage(Target(channel), Request(), Write(100, test.flags)));
    EXPECT_EQ(WriteSteps(), test.steps);
  }
}

TEST_P(PassThruDeviceMessages, FailingClearRaisesAndSendsNothing) {
  const uint32_t channel = OpenIsoChannel();
  // This is the pool's idle count before the failing write, so the check below can see whether the
  // rented message came back.
  const size_t pooled = Device().TxMessagePool().IdleCount();
  // Only the receive clear fails. With flags 3 the transmit clear still runs first, and the
  // failure stops the write before anything is sent.
  Sim().Apply("force PassThruIoctl ioctl=CLEAR_RX_BUFFER status=ERR_INVALID_CHANNEL_ID");
  EXPECT_EQ(StatusRaised([&] { Device().WriteMessage(Target(channel), Request(), Write(100, 3)); }),
            J2534ErrorCode::ERR_INVALID_CHANNEL_ID);
  EXPECT_EQ(WriteSteps(), (std::vector<std::string>{"CLEAR_TX_BUFFER " + std::to_string(channel),
                                                    "CLEAR_RX_BUFFER " + std::to_string(channel)}));
  // The write rents a message from the pool. Once it is returned the pool holds at least one idle
  // message, even if it held none before.
  EXPECT_EQ(Device().TxMessagePool().IdleCount(), std::max<size_t>(pooled, 1)) << "the rented message is back";
}

// Each case forces a write status and a written count and gives the read timeout. The outcome is
// one of three: sent, not sent, or a raised status.
TEST_P(PassThruDeviceMessages, WriteOutcomeFollowsStatusCountAndTimeout) {
  struct Case {
    const char* forced;
    int32_t timeout;
    std::optional<bool> sent;  // none: the status is raised
    J2534ErrorCode raised;
  };
  // Only status 0 with exactly one message written counts as sent. A count of 0 or 2 gives false.
  // ERR_TIMEOUT gives false while the timeout is positive, even with one message written (timeout
  // 1). With a timeout of 0 or below it is raised. Any other error status is raised.
  const Case cases[] = {
      {"status=0 num=1", 100, true, {}},
      {"status=0 num=0", 100, false, {}},  // success that wrote nothing
      {"status=0 num=2", 100, false, {}},
      {"status=ERR_TIMEOUT num=0", 100, false, {}},
      {"status=ERR_TIMEOUT num=1", 1, false, {}},
      {"status=ERR_TIMEOUT num=0", 0, std::nullopt, J2534ErrorCode::ERR_TIMEOUT},
      {"status=ERR_TIMEOUT num=0", -5, std::nullopt, J2534ErrorCode::ERR_TIMEOUT},
      {"status=ERR_INVALID_MSG num=0", 100, std::nullopt, J2534ErrorCode::ERR_INVALID_MSG},
      {"status=ERR_BUFFER_FULL num=0", 100, std::nullopt, J2534ErrorCode::ERR_BUFFER_FULL},
  };
  const uint32_t channel = OpenIsoChannel();
  // The count expected after every case has run: a write always returns its message, so the pool
  // never grows past its first size or one.
  const size_t pooled = std::max<size_t>(Device().TxMessagePool().IdleCount(), 1);
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.forced) + " timeout " + std::to_string(test.timeout));
    // The force is built from WriteEntry(), so one case table drives both versions.
    Sim().Apply(std::string("force ") + WriteEntry() + " " + test.forced);
    std::optional<bool> sent;
    const std::optional<J2534ErrorCode> raised =
        StatusRaised([&] { sent = Device().WriteMessage(Target(channel), Request(), Write(test.timeout)); });
    EXPECT_EQ(sent, test.sent);
    // An empty test.sent means that case expects a raised status, and only then is the raised code
    // checked.
    if (!test.sent) {
      EXPECT_EQ(raised, test.raised);
    }
  }
  EXPECT_EQ(Device().TxMessagePool().IdleCount(), pooled) << "every write reuses a pooled message";
}

TEST_P(PassThruDeviceMessages, WriteTimeoutReachesOnly0404AndNeverNegative) {
  const uint32_t channel = OpenIsoChannel();
  // For 04.04 the logged timeout is max(timeout, 0): 250 stays 250, while 0 and -1 both become 0.
  // The 05.00 queue call carries no timeout at all.
  for (const int32_t timeout : {250, 0, -1}) {
    Sim().ClearLog();
    Device().WriteMessage(Target(channel), Request(), Write(timeout));
    const auto writes = LogOf(WriteEntry());
    ASSERT_EQ(writes.size(), 1u);
    if (V5()) {
      EXPECT_EQ(writes[0].find("timeout"), std::string::npos) << writes[0];
    } else {
      EXPECT_EQ(LogNumber(writes[0], "timeout"), std::max(timeout, 0)) << writes[0];
    }
  }
}

// CAN is logged as protocol 5 under both versions. An unknown protocol 99 is refused with an
// ArgumentException.
TEST_P(PassThruDeviceMessages, ProtocolOfTheMessageIsConvertedForTheVersion) {
  Open();
  const uint32_t channel = Connect(ProtocolID::CAN, 500000);
  Sim().ClearLog();
  EXPECT_TRUE(Device().WriteMessage(Target(channel), Tx(ProtocolID::CAN, "00 00 07 E0 02 3E 00"), Write(50)));
  EXPECT_EQ(LogNumber(LogOf(WriteEntry()).at(0), "proto"), 5);
  EXPECT_EQ(ErrorOf([&] { Device().WriteMessage(Target(channel), Tx(static_cast<ProtocolID>(99), "00"), Write(50)); }),
            "ArgumentException: Invalid protocol ID: 99");
  // The refused write still returns its rented message, leaving one idle message in the pool.
  EXPECT_EQ(Device().TxMessagePool().IdleCount(), 1u);
}

// ---- how many messages a read wants --------------------------------------------------------------

TEST_P(PassThruDeviceMessages, MessageCountIsLimitedBelowTheIndicationSlot) {
  struct Case {
    ProtocolID protocol;
    int32_t indicationSlot;
  };
  // The indication slot is 1 for ISO9141, ISO14230, CAN, ISO15765 and the two _3_11 variants. It
  // is 0 for J1850, SCI and the unknown 99.
  const Case protocols[] = {
      {ProtocolID::J1850VPW, 0}, {ProtocolID::J1850PWM, 0},     {ProtocolID::ISO9141, 1},
      {ProtocolID::ISO14230, 1}, {ProtocolID::CAN, 1},          {ProtocolID::ISO15765, 1},
      {ProtocolID::SCI_A_ENGINE, 0}, {ProtocolID::SCI_A_TRANS, 0}, {ProtocolID::SCI_B_ENGINE, 0},
      {ProtocolID::SCI_B_TRANS, 0}, {ProtocolID::CAN_3_11, 1}, {ProtocolID::ISO15765_3_11, 1},
      {static_cast<ProtocolID>(99), 0},
  };
  const std::string invalid = "Exception: An invalid number of messages to read was specified.";
  const uint32_t channel = OpenIsoChannel();
  // Every read meets an empty buffer and has timeout 0, so each call is expected to make exactly
  // one pass.
  Sim().Apply("force PassThruReadMsgs status=ERR_BUFFER_EMPTY num=0 times=0");
  for (const Case& p : protocols) {
    SCOPED_TRACE(static_cast<int32_t>(p.protocol));
    EXPECT_EQ(PassThruDevice::ReadsIndicationSlot(p.protocol), p.indicationSlot);
    // MaxMessages -> the count the first pass asks the device for, or 0 when it is refused.
    const std::pair<int32_t, int64_t> counts[] = {
        {0, 25}, {-7, 25}, {1, 1 + p.indicationSlot}, {24, 24 + p.indicationSlot},
        {25, p.indicationSlot ? 0 : 25}, {26, 0}, {INT32_MAX, 0},
    };
    // The count asked for is the wanted count plus the slot, and it never goes above 25. With slot
    // 1, 24 asks for 25 and 25 is refused. With slot 0, 25 is asked as is. 26 and INT32_MAX are
    // always refused, while 0 and -7 fall back to 25.
    for (const auto& [maxMessages, asked] : counts) {
      SCOPED_TRACE(maxMessages);
      Sim().ClearLog();
      const std::string failure =
          ErrorOf([&] { Device().ReadMessages(p.protocol, Target(channel), Options(0, maxMessages)); });
      // A refused count never reaches the library, so no ReadMsgs appears in the log.
      if (asked == 0) {
        EXPECT_EQ(failure, invalid);
        EXPECT_TRUE(LogOf("PassThruReadMsgs").empty());
      } else {
        EXPECT_EQ(failure, "no error");
        const auto reads = LogOf("PassThruReadMsgs");
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(LogNumber(reads[0], "num"), asked);
      }
    }
  }
}

// The count check runs first whatever the device's state. Only a valid count reaches the open
// check, and after Dispose it reaches the library-loaded check.
TEST_P(PassThruDeviceMessages, MessageCountIsCheckedBeforeTheDeviceState) {
  // Not open yet: the count is refused first, a valid count meets the open check.
  EXPECT_EQ(ErrorOf([&] { Device().ReadMessages(ProtocolID::CAN, Target(1), Options(0, 25)); }),
            "Exception: An invalid number of messages to read was specified.");
  EXPECT_EQ(ErrorOf([&] { Device().ReadMessages(ProtocolID::CAN, Target(1), Options(0, 24)); }),
            "InvalidOperationException: The PassThru device is not open");
  Device().Dispose();
  // J1850PWM has no indication slot, so 25 is a valid count there and 26 is not.
  EXPECT_EQ(ErrorOf([&] { Device().ReadMessages(ProtocolID::J1850PWM, Target(1), Options(0, 26)); }),
            "Exception: An invalid number of messages to read was specified.");
  EXPECT_EQ(ErrorOf([&] { Device().ReadMessages(ProtocolID::J1850PWM, Target(1), Options(0, 25)); }),
            "InvalidOperationException: The J2534 device library is not loaded.");
}

// With the default count an ISO15765 read wants 24 and asks for 25, the extra being the indication
// slot. When all 25 come back as replies, all of them are kept in one pass.
TEST_P(PassThruDeviceMessages, FullReceiveAreaCanHoldOneMessageMoreThanWanted) {
  const uint32_t channel = OpenIsoChannel();
  std::string messages;
  // The last byte is the loop index, so the 25th message ends in 18, which is 24 in hex.
  for (uint8_t i = 0; i < 25; ++i) {
    messages += " msg=" + IsoMsg("00 00 07 E8 7E " + TestSupport::ToHex(std::vector<uint8_t>{i}));
  }
  ForceRead(messages);
  const PassThruRxMessages result = Device().ReadMessages(ProtocolID::ISO15765, Target(channel), Options(1000));
  ASSERT_EQ(result.Messages.size(), 25u);
  EXPECT_EQ(TestSupport::ToHex(result.Messages[24].Data), "00 00 07 E8 7E 18");
  EXPECT_EQ(LogOf("PassThruReadMsgs").size(), 1u);
}

TEST_P(PassThruDeviceMessages, IndicationsAreDroppedButUseTheirSlots) {
  const uint32_t channel = OpenIsoChannel();
  // An echo, a first-frame indication and a transmit indication besides one reply fill four of
  // the 25 slots: the next pass asks for the 23 still wanted. Had the dropped messages not used
  // their slots, it would ask for 24 (25 less the one counted).
  // The second pass brings the 23 replies still wanted, which ends the read (no pass depends
  // on the time).
  ForceRead("msg=" + IsoMsg("00 00 07 E0 3E 00", "rx=0x1") + " msg=" + IsoMsg("00 00 07 E8", "rx=0x2") +
            " msg=" + IsoMsg("00 00 07 E0", "rx=0x8") + " msg=" + IsoMsg("00 00 07 E8 7E 00"));
  // This is the second forced pass: the 23 replies still wanted after the single reply of the
  // first.
  std::string rest;
  for (int i = 0; i < 23; ++i) rest += " msg=" + IsoMsg("00 00 07 E8 7E 01");
  ForceRead(rest);
  const PassThruRxMessages result = Device().ReadMessages(ProtocolID::ISO15765, Target(channel), Options(1000));
  const std::vector<std::string> payloads = Payloads(result);
  // The result is the first pass's one reply plus these 23; the three dropped messages are not in
  // it.
  ASSERT_EQ(payloads.size(), 24u);
  EXPECT_EQ(payloads[0], "00 00 07 E8 7E 00") << "the dropped messages are not in the result";
  const auto reads = LogOf("PassThruReadMsgs");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(LogNumber(reads[0], "num"), 25);
  EXPECT_EQ(LogNumber(reads[1], "num"), 23);
}

// 7F 22 78 is a negative reply with the response-pending code, while 7F 22 31 is a plain negative
// reply. The read drops the first but raises ResponsePending, and the ERR_TIMEOUT status does not
// lose the messages that came with it.
TEST_P(PassThruDeviceMessages, ResponsePendingIsDroppedAndFlagged) {
  const uint32_t channel = OpenIsoChannel();
  ForceRead("msg=" + IsoMsg("00 00 07 E8 7F 22 78") + " msg=" + IsoMsg("00 00 07 E8 7F 22 31"), "ERR_TIMEOUT");
  const PassThruRxMessages result = Device().ReadMessages(ProtocolID::ISO15765, Target(channel), Options(100, 1));
  EXPECT_EQ(Payloads(result), std::vector<std::string>{"00 00 07 E8 7F 22 31"}) << "a plain negative reply counts";
  EXPECT_TRUE(result.ResponsePending);
}

// The simulator answers 120 ms after its pending reply, beyond the read's 50 ms. The read still
// returns the answer, so a pending reply keeps the read going past its timeout.
TEST_P(PassThruDeviceMessages, SlowRequestIsAnsweredAfterItsPendingReply) {
  const uint32_t channel = OpenIsoChannel();
  Sim().SetResponsePendingDelay(120);
  Device().WriteMessage(Target(channel), Request("00 00 07 E0 22 F1 99"), Write(100));
  const PassThruRxMessages result = Device().ReadMessages(ProtocolID::ISO15765, Target(channel), Options(50, 1));
  EXPECT_EQ(Payloads(result), std::vector<std::string>{"00 00 07 E8 62 F1 99 20 26 01 15"});
  EXPECT_TRUE(result.ResponsePending);
}

TEST_P(PassThruDeviceMessages, DeviceErrorsOfTheReadAreRaised) {
  const uint32_t channel = OpenIsoChannel();
  struct Case {
    const char* status;
    std::string outs;
    std::string failure;
  };
  // The first three device statuses are raised as J2534DeviceException, with ERR_FAILED carrying
  // the last-error text. A count of 26 is more than the receive area holds, and an extra-data
  // index of 9 lies past the 6-byte payload.
  const Case cases[] = {
      {"ERR_INVALID_CHANNEL_ID", "num=0", "J2534DeviceException: "},
      {"ERR_FAILED", "num=0 lasterror=\"bus off\"", "J2534DeviceException: bus off"},
      {"ERR_BUFFER_OVERFLOW", "num=0", "J2534DeviceException: "},
      // The device reports more messages than the receive area holds.
      {"0", "num=26", "ArgumentException: messageNumber"},
      {"0", "msg=" + IsoMsg("00 00 07 E8 7E 00", "extra=9"),
       "ArgumentOutOfRangeException: Specified argument was out of the range of valid values. (Parameter "
       "'ExtraDataIndex')"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.outs);
    ForceRead(test.outs, test.status);
    const std::string failure =
        ErrorOf([&] { Device().ReadMessages(ProtocolID::ISO15765, Target(channel), Options(100)); });
    EXPECT_TRUE(failure.starts_with(test.failure)) << failure;
  }
  // The lock was released and the receive area is still usable.
  ForceRead("msg=" + IsoMsg("00 00 07 E8 7E 00"));
  // A read after all these failures still works, so none of them left the lock held or the receive
  // area broken.
  EXPECT_EQ(Device().ReadMessages(ProtocolID::ISO15765, Target(channel), Options(100, 1)).Messages.size(), 1u);
}

// ---- which channel a target reaches --------------------------------------------------------------

class PassThruDeviceMessagesV0404 : public PassThruDeviceMessages {};
DEVICE_ONLY_VERSION(PassThruDeviceMessagesV0404, V0404);

// The device is never opened here: on 04.04 the select read is refused before the open check.
TEST_P(PassThruDeviceMessagesV0404, SelectIsRefusedBeforeTheDeviceState) {
  EXPECT_EQ(ErrorOf([&] { Device().ReadMessagesSelect(ProtocolID::ISO15765, Target(1, {2, 3}), {}); }),
            "InvalidOperationException: Version 5.00 ReadMsgs was called for a non-version 5.00 device.");
}

// On 04.04 a target's first logical id is used as a plain channel for writes and clears. Reads
// ignore the logical ids and use the physical channel.
TEST_P(PassThruDeviceMessagesV0404, LogicalIdsOfATargetAreWrittenToButNotReadFrom) {
  Open();
  const uint32_t physical = Connect(ProtocolID::ISO15765, 500000);
  const uint32_t other = Connect(ProtocolID::CAN, 500000);
  // The second physical CAN channel stands in the target's logical id list.
  const ChannelTarget target = Target(physical, {static_cast<int32_t>(other)});
  Sim().ClearLog();
  EXPECT_TRUE(Device().WriteMessage(target, Tx(ProtocolID::CAN, "00 00 07 E0 02 3E 00"), Write(100, 3)));
  const std::string p = std::to_string(physical);
  const std::string o = std::to_string(other);
  EXPECT_EQ(WriteSteps(), (std::vector<std::string>{"CLEAR_TX_BUFFER " + o, "CLEAR_RX_BUFFER " + o, "write " + o}));
  Device().ReadMessages(ProtocolID::CAN, target, Options(0));
  const auto reads = LogOf("PassThruReadMsgs");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(LogNumber(reads[0], "chan"), physical);
}

class PassThruDeviceMessagesV0500 : public PassThruDeviceMessages {};
DEVICE_ONLY_VERSION(PassThruDeviceMessagesV0500, V0500);

// Under 05.00 the write goes only to the first logical channel. The transmit buffer is cleared
// only there, but the receive buffer is cleared on every logical channel, and all of the clears
// come before the write.
TEST_P(PassThruDeviceMessagesV0500, LogicalTargetWritesOnTheFirstAndClearsEveryLogicalChannel) {
  Open();
  const uint32_t can = Connect(ProtocolID::CAN, 500000);
  const uint32_t first = LogicalChannel(can, "00 00 07 E0 00", "00 00 07 E8 00");
  const uint32_t second = LogicalChannel(can, "00 00 07 E1 00", "00 00 07 E9 00");
  const ChannelTarget target = Target(can, {static_cast<int32_t>(first), static_cast<int32_t>(second)});
  Sim().ClearLog();
  EXPECT_TRUE(Device().WriteMessage(target, Request(), Write(100, 3)));
  const std::string f = std::to_string(first);
  EXPECT_EQ(WriteSteps(), (std::vector<std::string>{"CLEAR_TX_BUFFER " + f, "CLEAR_RX_BUFFER " + f,
                                                    "CLEAR_RX_BUFFER " + std::to_string(second), "write " + f}));

  // One logical id: a polling read of that channel, with no select.
  Sim().ClearLog();
  const PassThruRxMessages result =
      Device().ReadMessages(ProtocolID::ISO15765, Target(can, {static_cast<int32_t>(first)}), Options(500, 1));
  EXPECT_EQ(Payloads(result), std::vector<std::string>{"00 00 07 E8 7E 00"});
  EXPECT_TRUE(LogOf("PassThruSelect").empty());
  for (const std::string& line : LogOf("PassThruReadMsgs")) EXPECT_EQ(LogNumber(line, "chan"), first);
}

// ---- select over several logical channels (05.00) ------------------------------------------------

class PassThruDeviceSelect : public PassThruDeviceMessages {
 protected:
  // Each select test starts with one open CAN channel carrying two logical channels. The log is
  // emptied afterwards, so tests see only their own calls.
  void SetUp() override {
    PassThruDeviceMessages::SetUp();
    Open();
    can_ = Connect(ProtocolID::CAN, 500000);
    first_ = LogicalChannel(can_, "00 00 07 E0 00", "00 00 07 E8 00");
    second_ = LogicalChannel(can_, "00 00 07 E1 00", "00 00 07 E9 00");
    Sim().ClearLog();
  }

  ChannelTarget Both() const {
    return Target(can_, {static_cast<int32_t>(first_), static_cast<int32_t>(second_)});
  }

  PassThruRxMessages Read(int32_t timeout, int32_t maxMessages = 0) {
    return Device().ReadMessages(ProtocolID::ISO15765, Both(), Options(timeout, maxMessages));
  }

  std::vector<int64_t> ReadChannels() const {
    std::vector<int64_t> channels;
    for (const std::string& line : LogOf("PassThruReadMsgs")) channels.push_back(LogNumber(line, "chan"));
    return channels;
  }

  // This builds a simulator command that queues the ISO15765 message on the given channel's
  // receive side.
  std::string Rx(uint32_t channel, std::string_view hex) const {
    return "rx chan=" + std::to_string(channel) + " msg=" + IsoMsg(hex);
  }

  uint32_t can_ = 0;
  uint32_t first_ = 0;
  uint32_t second_ = 0;
};
DEVICE_ONLY_VERSION(PassThruDeviceSelect, V0500);

// The threshold is the wanted count capped at the channel count of 2, and a count below 1 means
// every channel. So 1 gives 1, while 0, -3, 2, 5 and 100 all give 2.
TEST_P(PassThruDeviceSelect, ThresholdIsTheWantedCountAtMostTheChannelCount) {
  Sim().Apply("force PassThruSelect status=ERR_BUFFER_EMPTY times=0");
  for (const auto& [maxMessages, threshold] : {std::pair{0, 2}, {-3, 2}, {1, 1}, {2, 2}, {5, 2}, {100, 2}}) {
    SCOPED_TRACE(maxMessages);
    Sim().ClearLog();
    Read(10, maxMessages);
    const auto selects = LogOf("PassThruSelect");
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0], "PassThruSelect(set=[count=2, threshold=" + std::to_string(threshold) + ", chans=" +
                              std::to_string(first_) + "," + std::to_string(second_) + "], type=1, timeout=10) -> 16");
  }
}

// Nothing is queued, so the select waits out the whole 40 ms, reports nothing ready, and the read
// makes no ReadMsgs call.
TEST_P(PassThruDeviceSelect, NothingReadyGivesAnEmptyResultWithoutReads) {
  const auto start = Clock::now();
  const PassThruRxMessages result = Read(40);
  const double total = MillisecondsSince(start);
  const std::string select = LogOf("PassThruSelect").at(0);
  EXPECT_EQ(LogNumber(select, "timeout"), 40);
  EXPECT_NE(select.find(") -> 16"), std::string::npos) << select;
  EXPECT_TRUE(result.Messages.empty());
  EXPECT_FALSE(result.ResponsePending);
  EXPECT_TRUE(LogOf("PassThruReadMsgs").empty());
  // The library waits out the 40 ms from its own start, which lies after the test's and after
  // the read's: both lower bounds are exact.
  EXPECT_GE(total, 40.0);
  EXPECT_GE(result.ElapsedMicroseconds, 40000);
  // The elapsed time is measured inside the read, so it can be no longer than the test's own span
  // around it.
  EXPECT_LE(result.ElapsedMicroseconds, static_cast<int32_t>(total * 1000.0));
}

TEST_P(PassThruDeviceSelect, TimeoutWithNoChannelReportedReadsEveryChannelForAtLeast25Ms) {
  // A timeout with no channels reported makes the read poll each logical channel itself, in target
  // order.
  Sim().Apply("force PassThruSelect status=ERR_TIMEOUT num=0");
  const auto start = Clock::now();
  const PassThruRxMessages result = Read(10);
  const double total = MillisecondsSince(start);
  EXPECT_TRUE(result.Messages.empty());
  EXPECT_EQ(ReadChannels(), (std::vector<int64_t>{first_, second_}));
  for (const std::string& line : LogOf("PassThruReadMsgs")) {
    EXPECT_EQ(LogNumber(line, "timeout"), 25) << line;
    EXPECT_EQ(LogNumber(line, "num"), 2) << "one message wanted, plus the indication slot";
  }
  // Two silent reads of 25 ms each, one after the other, both started after the test's clock:
  // exact. The upper bound catches reads that go on far longer than their slices.
  EXPECT_GE(total, 50.0);
  EXPECT_LT(total, 1000.0);
}

TEST_P(PassThruDeviceSelect, OnlyTheReportedChannelIsRead) {
  // The forced ready list names only the second channel, although both are in the select set.
  Sim().Apply("force PassThruSelect values=" + std::to_string(second_));
  Sim().Apply(Rx(second_, "00 00 07 E9 7E 00"));
  const PassThruRxMessages result = Read(1000);
  EXPECT_EQ(ReadChannels(), std::vector<int64_t>{second_});
  EXPECT_EQ(Payloads(result), std::vector<std::string>{"00 00 07 E9 7E 00"});
  // With 1000 ms left, the read of the ready channel is given 50 ms.
  EXPECT_EQ(LogNumber(LogOf("PassThruReadMsgs").at(0), "timeout"), 50) << "the time left is above one slice";
}

TEST_P(PassThruDeviceSelect, ReadyChannelsAreReadInTheOrderTheDeviceReports) {
  // The first channel gets a pending reply and then its answer, and the second gets one reply. The
  // select reports the ready channels in queue order.
  Sim().Apply(Rx(first_, "00 00 07 E8 7F 22 78") + "\n" + Rx(first_, "00 00 07 E8 62 F1 99 20 26") + "\n" +
              Rx(second_, "00 00 07 E9 7E 00"));
  Sim().ClearLog();
  const PassThruRxMessages result = Read(500);
  EXPECT_EQ(LogOf("PassThruSelect").at(0).substr(LogOf("PassThruSelect").at(0).find(") -> ")),
            ") -> 0 ready=[" + std::to_string(first_) + "," + std::to_string(second_) + "]");
  EXPECT_EQ(Payloads(result), (std::vector<std::string>{"00 00 07 E8 62 F1 99 20 26", "00 00 07 E9 7E 00"}));
  EXPECT_FALSE(result.ResponsePending) << "a channel's pending reply is not carried into the result";

  Sim().ClearLog();
  // Forcing the reversed ready list reverses both the reads and the payloads, so the order comes
  // from the device and not from the target.
  Sim().Apply("force PassThruSelect values=" + std::to_string(second_) + "," + std::to_string(first_));
  Sim().Apply(Rx(first_, "00 00 07 E8 7E 00") + "\n" + Rx(second_, "00 00 07 E9 7E 00"));
  EXPECT_EQ(Payloads(Read(500)), (std::vector<std::string>{"00 00 07 E9 7E 00", "00 00 07 E8 7E 00"}));
  EXPECT_EQ(ReadChannels(), (std::vector<int64_t>{second_, first_}));
}

TEST_P(PassThruDeviceSelect, SelectFailuresAndRefusals) {
  // A failing select is raised at once, and no channel is read.
  Sim().Apply("force PassThruSelect status=ERR_INVALID_CHANNEL_ID");
  EXPECT_EQ(StatusRaised([&] { Read(10); }), J2534ErrorCode::ERR_INVALID_CHANNEL_ID);
  EXPECT_TRUE(LogOf("PassThruReadMsgs").empty());
  // Three ready channels reported against a set of two are refused rather than read.
  Sim().Apply("force PassThruSelect num=3 values=1,2,3");
  EXPECT_EQ(ErrorOf([&] { Read(10); }), "InvalidOperationException: Output channel buffer is too small.");
  // The select read needs at least one logical id, and a target of the physical channel alone is
  // refused.
  EXPECT_EQ(ErrorOf([&] { Device().ReadMessagesSelect(ProtocolID::ISO15765, Target(can_), Options(10)); }),
            "InvalidOperationException: No logical channels were specified.");
  // A target holds at most 10 logical ids, however it is filled; the select never sees 11.
  const size_t selects = LogOf("PassThruSelect").size();
  EXPECT_EQ(ErrorOf([&] {
              ChannelTarget eleven = Both();
              // The field is filled directly, past the target's constructor, and the read still
              // refuses the 11 ids before any select.
              eleven.LogicalChannelIds = std::vector<int32_t>(11, static_cast<int32_t>(first_));
              Device().ReadMessages(ProtocolID::ISO15765, eleven, Options(10));
            }),
            "ArgumentException: logicalChannelIds");
  EXPECT_EQ(LogOf("PassThruSelect").size(), selects);
  // An unknown status is raised with its number as the message. The read's negative timeout
  // reaches the select as 0 ms.
  Sim().Apply("force PassThruSelect status=-1");
  EXPECT_EQ(ErrorOf([&] { Read(-1); }), "J2534DeviceException: -1");
  EXPECT_EQ(LogNumber(LogOf("PassThruSelect").back(), "timeout"), 0) << "a negative time gives the device 0 ms";
}

}  // namespace
}  // namespace Velmar::J2534::MessageTests
