// The device lock: re-entrant for the last-error query inside a failing operation, and never two
// calls inside the library at once, however many threads use the device. The simulated library
// refuses an overlapping call with ERR_CONCURRENT_API_CALL and tells how many calls are running,
// so an overlap shows as an error and a slow call can be caught while it holds the lock. The
// checks that need no device state run outside the lock and do not wait for it.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DeviceTestFixture.h"

namespace Velmar::J2534::DeviceTests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class DeviceLock : public DeviceTest {
 protected:
  // Starts a ReadVersion on its own thread that stays inside the library for the given time,
  // and returns once it is in there (so it holds the device lock).
  std::thread StartSlowCall(std::chrono::milliseconds delay) {
    Sim().Apply("force PassThruReadVersion run delay=" + std::to_string(delay.count()));
    std::thread slow([this] { slowResult_ = ErrorOf([this] { Device().ReadVersion(); }); });
    const auto end = Clock::now() + 5s;
    while (Sim().CallsInProgress() == 0 && Clock::now() < end) std::this_thread::yield();
    EXPECT_EQ(Sim().CallsInProgress(), 1u) << "the slow call did not start";
    return slow;
  }

  std::string slowResult_;
};
DEVICE_BOTH_VERSIONS(DeviceLock);

TEST_P(DeviceLock, TheLastErrorQueryOfAFailingOperationTakesTheLockAgain) {
  PassThruDevice& device = OpenDevice();
  Sim().Apply(R"(force PassThruDisconnect status=ERR_FAILED lasterror="bus off")");
  // Within a deadline: a lock that is not re-entrant would hang here.
  const std::optional<DeviceError> error = DeviceErrorOf([&] { device.Disconnect(1); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, 7);
  EXPECT_EQ(error->Message, "bus off");
  EXPECT_EQ(Log(), (std::vector<std::string>{"PassThruDisconnect(chan=1) -> 7",
                                             R"(PassThruGetLastError() -> 0 text="bus off")"}));
}

TEST_P(DeviceLock, ASecondThreadWaitsUntilTheSlowCallHasReturned) {
  PassThruDevice& device = OpenDevice();
  // Started before the slow call, so that the slow call's 400 ms lie wholly after it.
  const auto start = Clock::now();
  std::thread slow = StartSlowCall(400ms);
  const std::string second = ErrorOf([&] { device.ReadVersion(); });
  const auto waited = Clock::now() - start;
  slow.join();

  EXPECT_EQ(second, "no error") << "an overlapping call would have been refused with ERR_CONCURRENT_API_CALL";
  EXPECT_EQ(slowResult_, "no error");
  // Exact: the second call can only return once the slow one has, whose 400 ms delay runs to a
  // deadline on this same steady clock, taken after the clock started (the library sleeps again
  // when a sleep ends early, as one can by a timer tick on Windows). Without the wait it would
  // return as soon as the slow call had been seen inside the library, a few milliseconds after
  // the start.
  EXPECT_GE(waited, 400ms) << "the second call waited for the first";
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].starts_with("PassThruReadVersion(dev=1) -> 0")) << log[0];
  EXPECT_TRUE(log[1].starts_with("PassThruReadVersion(dev=1) -> 0")) << log[1];
}

TEST_P(DeviceLock, ManyThreadsNeverOverlapInsideTheLibrary) {
  PassThruDevice& device = OpenDevice();
  const uint32_t channel = device.Connect(ProtocolID::ISO9141, ConnectFlags::NONE, 10400);
  std::atomic<int> failures{0};
  std::string firstFailure;
  std::mutex failureMutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const std::string error = ErrorOf([&] {
          switch ((t + i) % 3) {
            case 0: device.ReadVersion(); break;
            case 1: device.ReadBatteryVoltage(); break;
            default: device.ClearRxBuffer(ChannelTarget(static_cast<int32_t>(channel), {})); break;
          }
        });
        if (error != "no error" && failures++ == 0) {
          std::lock_guard lock(failureMutex);
          firstFailure = error;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0) << firstFailure;
  for (const std::string& line : Log()) EXPECT_FALSE(line.ends_with("-> 38")) << line;
}

// While another thread holds the lock, the checks that come before it answer at once. They take
// microseconds; the slow call's 600 ms are room for a stalled machine, and a check that waited
// for the lock would return only after the slow call.
TEST_P(DeviceLock, ChecksBeforeTheLockDoNotWaitForIt) {
  PassThruDevice& device = OpenDevice();
  std::thread slow = StartSlowCall(600ms);

  std::vector<std::string> errors;
  errors.push_back(ErrorOf([&] { device.Open(); }));
  if (!V5()) {
    errors.push_back(ErrorOf([&] { device.LogicalConnect(1, 0, ISO15765ChannelDescriptor()); }));
    errors.push_back(ErrorOf([&] { device.LogicalDisconnect(2); }));
  }
  errors.push_back(ErrorOf([&] { device.SetConfiguration(1, std::nullopt); }));
  errors.push_back(ErrorOf([&] { device.ReadConfiguration(1, std::nullopt); }));
  PassThruTxMessage message(ProtocolID::ISO9141, TxFlags::NONE, 0, Hex("68 6A F1 3E"));
  errors.push_back(ErrorOf([&] { device.StartPeriodicMessage(1, message, 1); }));
  const uint32_t stillInside = Sim().CallsInProgress();
  slow.join();

  EXPECT_EQ(stillInside, 1u) << "every refusal came while the slow call held the lock";
  ASSERT_GE(errors.size(), 4u);
  EXPECT_EQ(errors[0], "InvalidOperationException: This PassThru device is already open.");
  size_t next = 1;
  if (!V5()) {
    EXPECT_EQ(errors[next++], "InvalidOperationException: Logical connect requires a J2534 version 5.00 device.");
    EXPECT_EQ(errors[next++], "InvalidOperationException: Logical disconnect requires a J2534 version 5.00 device.");
  }
  for (; next < errors.size(); ++next) EXPECT_TRUE(errors[next].starts_with("Argument")) << errors[next];
  EXPECT_EQ(slowResult_, "no error");
  EXPECT_EQ(Log().size(), 1u) << "only the slow call reached the library";
}

}  // namespace
}  // namespace Velmar::J2534::DeviceTests
