// Timing of the device's polling read: slices of at most 50 ms with 1 ms pauses, the end after
// the first pass past the limit, the restart of the timer on counted messages and
// response-pending replies, the one-time extension by 5000 ms, replies to periodic messages that
// count for nothing, and the elapsed time reported from the last counted message.
//
// The exact rules are checked on the slices the simulated library was asked for, which its call
// log records, and on the elapsed time the read reports. Wall times are measured by the test
// from before the event they time: before the read, or before the statement that schedules a
// message (the library counts a message's delay from the moment it is scheduled). A lower bound
// measured so is exact. An upper bound leaves a slow or loaded (emulated) machine room of at
// least several hundred milliseconds and still lies well below the wrong outcome it is there to
// catch, which the comment beside it names.
#include <climits>

#include "MessageTestFixture.h"
#include "platform/ParentProcess.h"

namespace Velmar::J2534::MessageTests {
namespace {

class PassThruDeviceReadTiming : public MessageTestFixture {
 protected:
  // As the proxy does for its whole run: on Windows the 1 ms pauses are otherwise a timer tick.
  static void SetUpTestSuite() { Platform::RaiseTimerResolution(); }

  ReadMessagesOptions Options(int32_t timeout, int32_t maxMessages = 0, bool noExtension = false) const {
    ReadMessagesOptions options;
    options.Timeout = timeout;
    options.MaxMessages = maxMessages;
    options.NoTimeoutExtension = noExtension;
    return options;
  }

  PassThruRxMessages Read(uint32_t channel, const ReadMessagesOptions& options) {
    return Device().ReadMessages(ProtocolID::ISO15765, ChannelTarget(static_cast<int32_t>(channel)), options);
  }

  std::string Rx(uint32_t channel, int delayMs, std::string_view hex) const {
    return "rx chan=" + std::to_string(channel) + " delay=" + std::to_string(delayMs) + " msg=" + IsoMsg(hex);
  }
};
DEVICE_BOTH_VERSIONS(PassThruDeviceReadTiming);

TEST_P(PassThruDeviceReadTiming, ReadWithNothingToReceiveEndsAfterThePassThatPassesTheTimeout) {
  struct Case {
    const char* device;
    const char* statement;
    size_t fewestPasses;
    size_t mostPasses;
  };
  const Case cases[] = {
      // Each slice of 50 ms is waited out, so the third ends past 120 ms; the second ends past
      // it only when the machine stalls for 20 ms, the first only after a stall of 70 ms.
      {"silent channel", "", 2, 3},
      // At least 1 ms between passes, so no more than 121 of them. Pauses of a 15.6 ms timer tick
      // would allow at most 9 passes; 12 leave a loaded machine 10 ms per pass on average.
      {"device that answers empty at once", "force PassThruReadMsgs status=ERR_BUFFER_EMPTY num=0 times=0", 12, 122},
  };
  const uint32_t channel = OpenIsoChannel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    Sim().Apply(c.statement);
    Sim().ClearLog();
    const auto start = Clock::now();
    const PassThruRxMessages result = Read(channel, Options(120));
    const double total = MillisecondsSince(start);

    const std::vector<int64_t> slices = ReadSlices();
    EXPECT_GE(slices.size(), c.fewestPasses);
    EXPECT_LE(slices.size(), c.mostPasses);
    for (int64_t slice : slices) EXPECT_EQ(slice, 50);
    // The loop leaves only after the pass that ends past 120 ms from its start, which lies after
    // the test's: exact. The upper bound catches a read that goes on for several limits.
    EXPECT_GT(total, 120.0);
    EXPECT_LT(total, 1000.0);
    EXPECT_TRUE(result.Messages.empty());
    EXPECT_FALSE(result.ResponsePending);
    EXPECT_GT(result.ElapsedMicroseconds, 120000) << "measured from the start: nothing restarted the timer";
    EXPECT_LE(result.ElapsedMicroseconds, static_cast<int32_t>(total * 1000.0));
  }
}

TEST_P(PassThruDeviceReadTiming, ShortAndNegativeTimeoutsGiveShorterSlices) {
  struct Case {
    int32_t timeout;
    int64_t slice;
    size_t mostPasses;
  };
  // The device answers at once, so passes follow each other about every 1 ms (at least 1 ms
  // apart: no more passes than the limit has milliseconds, and one more).
  const Case cases[] = {
      {30, 30, 31},  // the limit is below one slice: every slice is the limit
      {49, 49, 50},
      {0, 0, 1},     // one pass: any measured time exceeds 0
      {-1, 0, 1},    // a negative time gives the device 0 ms
      {INT32_MIN, 0, 1},
  };
  const uint32_t channel = OpenIsoChannel();
  Sim().Apply("force PassThruReadMsgs status=ERR_BUFFER_EMPTY num=0 times=0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    Sim().ClearLog();
    const PassThruRxMessages result = Read(channel, Options(c.timeout));
    const std::vector<int64_t> slices = ReadSlices();
    ASSERT_GE(slices.size(), 1u);
    EXPECT_LE(slices.size(), c.mostPasses);
    for (int64_t slice : slices) EXPECT_EQ(slice, c.slice);
    EXPECT_TRUE(result.Messages.empty());
    // The read goes on, pass after pass, until the limit has passed: the time it reports runs
    // from its start to its end. How many passes that takes depends on the machine's speed (a
    // stalled one may get past 30 ms in one), the time does not.
    if (c.timeout >= 0) {
      EXPECT_GE(result.ElapsedMicroseconds, c.timeout * 1000);
    }
  }
}

TEST_P(PassThruDeviceReadTiming, ResponsePendingExtendsTheReadOnceUnlessSwitchedOff) {
  struct Case {
    bool noExtension;
    bool answered;
  };
  const uint32_t channel = OpenIsoChannel();
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.noExtension ? "NoTimeoutExtension" : "extension");
    Sim().ClearLog();
    // Pending at once, the answer later: only the extended limit (5030 ms) waits for it. Without
    // the extension the read is over about 60 ms after its start, so the answer is put far
    // beyond that (a stall of the machine must not bring it into the read).
    const int answerDelay = c.answered ? 300 : 3000;
    const auto start = Clock::now();
    ForceRead("msg=" + IsoMsg("00 00 07 E8 7F 22 78"));
    Sim().Apply(Rx(channel, answerDelay, "00 00 07 E8 62 F1 99 20 26"));
    const PassThruRxMessages result = Read(channel, Options(30, 1, c.noExtension));
    const double total = MillisecondsSince(start);

    EXPECT_TRUE(result.ResponsePending);
    const std::vector<int64_t> slices = ReadSlices();
    ASSERT_GE(slices.size(), 2u);
    EXPECT_EQ(slices[0], 30);
    if (c.answered) {
      EXPECT_EQ(Payloads(result), std::vector<std::string>{"00 00 07 E8 62 F1 99 20 26"});
      for (size_t i = 1; i < slices.size(); ++i) EXPECT_EQ(slices[i], 50) << "pass " << i;
      // The answer is due 300 ms after the test's clock started: exact. The upper bound catches
      // a read that waits out the extended limit although the answer came.
      EXPECT_GE(total, 300.0);
      EXPECT_LT(total, 2500.0);
      // Measured from the answer, which ended the read. From the start of the read, or from the
      // pending reply at its start, it would be 300 ms or more.
      EXPECT_LT(result.ElapsedMicroseconds, 150000) << "the answer ended the read";
    } else {
      EXPECT_TRUE(result.Messages.empty());
      EXPECT_EQ(slices, (std::vector<int64_t>{30, 30})) << "the timer restarted once, the limit stayed 30 ms";
      // An extension would hold the read until the answer, 3000 ms after the start.
      EXPECT_LT(total, 2500.0);
    }
  }
}

TEST_P(PassThruDeviceReadTiming, SecondResponsePendingAddsNothing) {
  // A limit of 4951 ms below zero turns into 49 ms with the one extension; a second extension
  // would make it 5049 ms and the next slice 50 ms. Each pending reply restarts the timer, and
  // the answer in the third pass ends the read, so the read ends early only if the machine
  // stalls for 49 ms between a restart and the test of the time that follows it.
  const uint32_t channel = OpenIsoChannel();
  ForceRead("msg=" + IsoMsg("00 00 07 E8 7F 22 78"));
  ForceRead("msg=" + IsoMsg("00 00 07 E8 7F 22 78"));
  ForceRead("msg=" + IsoMsg("00 00 07 E8 62 F1 99 20 26"));
  const PassThruRxMessages result = Read(channel, Options(-4951, 1));
  EXPECT_EQ(ReadSlices(), (std::vector<int64_t>{0, 49, 49}));
  EXPECT_TRUE(result.ResponsePending);
  EXPECT_EQ(Payloads(result), std::vector<std::string>{"00 00 07 E8 62 F1 99 20 26"});
}

TEST_P(PassThruDeviceReadTiming, ExtensionOfAHugeLimitSaturates) {
  // Had the limit wrapped around to a negative value, the read would end after the pending reply.
  const uint32_t channel = OpenIsoChannel();
  ForceRead("msg=" + IsoMsg("00 00 07 E8 7F 31 78"));
  ForceRead("msg=" + IsoMsg("00 00 07 E8 71 01 FF 00 00"));
  const PassThruRxMessages result = Read(channel, Options(INT32_MAX - 10, 1));
  EXPECT_EQ(Payloads(result), std::vector<std::string>{"00 00 07 E8 71 01 FF 00 00"});
  EXPECT_EQ(ReadSlices(), (std::vector<int64_t>{50, 50}));
  EXPECT_TRUE(result.ResponsePending);
}

TEST_P(PassThruDeviceReadTiming, LateResponsePendingRestartsTheTimer) {
  const uint32_t channel = OpenIsoChannel();
  const auto start = Clock::now();
  Sim().Apply(Rx(channel, 80, "00 00 07 E8 7F 22 78"));
  const PassThruRxMessages result = Read(channel, Options(100, 1, true));
  const double total = MillisecondsSince(start);
  EXPECT_TRUE(result.Messages.empty());
  EXPECT_TRUE(result.ResponsePending);
  // The pending reply came 80 ms or more after the test's clock started and the read went on
  // for more than 100 ms after it: both exact. The upper bound catches an extension that
  // NoTimeoutExtension should have prevented (a read of 5100 ms).
  EXPECT_GT(total, 180.0);
  EXPECT_LT(total, 2500.0);
  EXPECT_GT(result.ElapsedMicroseconds, 100000);
  EXPECT_LE(result.ElapsedMicroseconds, static_cast<int32_t>((total - 80.0) * 1000.0));
}

TEST_P(PassThruDeviceReadTiming, PeriodicReplyIsReturnedButDoesNotEndTheRead) {
  const uint32_t channel = OpenIsoChannel();
  RecordPeriodic(channel, 1);  // replies 00 00 07 E8 7E 00
  Sim().ClearLog();
  ForceRead("msg=" + IsoMsg("00 00 07 E8 7E 00"));
  ForceRead("msg=" + IsoMsg("00 00 07 E8 62 F1 89 31 2E 30 30"));
  const PassThruRxMessages result = Read(channel, Options(1000, 1));
  EXPECT_EQ(Payloads(result), (std::vector<std::string>{"00 00 07 E8 7E 00", "00 00 07 E8 62 F1 89 31 2E 30 30"}));
  EXPECT_EQ(ReadSlices().size(), 2u) << "the awaited reply ends the read";
  EXPECT_FALSE(result.ResponsePending);
}

TEST_P(PassThruDeviceReadTiming, PeriodicReplyDoesNotRestartTheTimer) {
  const uint32_t channel = OpenIsoChannel();
  RecordPeriodic(channel, 1);  // replies 00 00 07 E8 7E 00
  Sim().ClearLog();
  const auto start = Clock::now();
  Sim().Apply(Rx(channel, 60, "00 00 07 E8 7E 00"));
  const PassThruRxMessages result = Read(channel, Options(100, 1));
  const double total = MillisecondsSince(start);
  EXPECT_EQ(Payloads(result), std::vector<std::string>{"00 00 07 E8 7E 00"});
  EXPECT_GT(total, 100.0);
  EXPECT_GT(result.ElapsedMicroseconds, 100000);
  // The device waits out each 50 ms slice (one message is wanted, two are asked for), so two
  // passes take the read past its 100 ms from the start, however slow the machine. Had the
  // reply, taken in the first or second pass, restarted the timer, a third pass would follow.
  EXPECT_LE(ReadSlices().size(), 2u) << "the timer ran on from the start of the read";
}

TEST_P(PassThruDeviceReadTiming, ElapsedTimeCountsFromTheLastCountedMessage) {
  const uint32_t channel = OpenIsoChannel();
  const auto start = Clock::now();
  Sim().Apply(Rx(channel, 100, "00 00 07 E8 7E 00"));
  const PassThruRxMessages result = Read(channel, Options(150));
  const double total = MillisecondsSince(start);
  EXPECT_EQ(Payloads(result), std::vector<std::string>{"00 00 07 E8 7E 00"});
  // The message came 100 ms or more after the test's clock started, and the read went on for
  // more than 150 ms after it: all three exact. The upper bound catches a read that goes on for
  // several limits after the message.
  EXPECT_GT(result.ElapsedMicroseconds, 150000);
  EXPECT_LE(result.ElapsedMicroseconds, static_cast<int32_t>((total - 100.0) * 1000.0));
  EXPECT_GT(total, 250.0);
  EXPECT_LT(total, 1200.0);
}

TEST_P(PassThruDeviceReadTiming, MessageThatCompletesTheCountEndsTheReadAtOnce) {
  const uint32_t channel = OpenIsoChannel();
  const auto start = Clock::now();
  Sim().Apply(Rx(channel, 200, "00 00 07 E8 7E 00"));
  const PassThruRxMessages result = Read(channel, Options(3000, 1));
  const double total = MillisecondsSince(start);
  EXPECT_EQ(Payloads(result), std::vector<std::string>{"00 00 07 E8 7E 00"});
  // The message is due 200 ms after the test's clock started: exact. The upper bound catches a
  // read that waits out its limit of 3000 ms.
  EXPECT_GE(total, 200.0);
  EXPECT_LT(total, 1500.0);
  // Measured from the message, which ended the read: next to nothing. From the start of the
  // read it would be about 200 ms.
  EXPECT_LT(result.ElapsedMicroseconds, 100000);
}

}  // namespace
}  // namespace Velmar::J2534::MessageTests
