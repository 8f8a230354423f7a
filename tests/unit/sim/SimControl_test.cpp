// The test controls of the simulated library: forced statuses and out-values, run mode and
// delays, the scenario language from SimApply, the device name and the environment, queued
// messages, the call log and switching it off, and a fresh start after the library is unloaded.
#include <cstdlib>
#include <fstream>

#include <future>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

#include "SimFixture.h"
#include "TemporaryFolder.h"

namespace SimTests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using TestSupport::SetScenarioVariable;

// Clears SIM_J2534_SCENARIO when the test ends, however it ends.
struct ScenarioVariableGuard {
  ~ScenarioVariableGuard() { SetScenarioVariable(""); }
};

class SimControl : public SimFixture {
 protected:
  uint32_t Voltage(uint32_t device) const {
    uint32_t millivolts = 0;
    uint32_t pin = 16;
    SimJ2534::ResourceStruct resource{1, 1, &pin};
    EXPECT_EQ(Ioctl(device, I::READ_VBATT, V5() ? &resource : nullptr, &millivolts), kOk);
    return millivolts;
  }
  const char* WriteName() const { return V5() ? "PassThruQueueMsgs" : "PassThruWriteMsgs"; }
};
SIM_BOTH_VERSIONS(SimControl);

TEST_P(SimControl, ForcedStatusSkipsTheCall) {
  const uint32_t device = OpenDevice();
  Sim().ForceStatus("PassThruClose", kFailed, 2);
  EXPECT_EQ(Close(device), kFailed);
  EXPECT_EQ(Close(device), kFailed);
  EXPECT_EQ(Voltage(device), 12600u) << "the device is still open";
  EXPECT_EQ(Close(device), kOk);
  EXPECT_THROW(Sim().ForceStatus(V5() ? "PassThruWriteMsgs" : "PassThruSelect", kFailed), std::runtime_error)
      << "not an entry point of this build";

  Sim().ForceStatus("PassThruOpen", 40);
  uint32_t id = 0;
  EXPECT_EQ(Open("", id), 40) << "any status, known or not";
  Sim().Apply("force PassThruOpen status=0 id=0");
  id = 5;
  EXPECT_EQ(Open("", id), kOk);
  EXPECT_EQ(id, 0u) << "success that leaves the device id at 0";
}

TEST_P(SimControl, ForcedReadsGiveTheirStatusesAndMessagesCallByCall) {
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  const std::string proto = std::to_string(IsoProtocol());
  Sim().Apply("force PassThruReadMsgs status=ERR_BUFFER_EMPTY num=0\n"
              "force PassThruReadMsgs status=ERR_TIMEOUT msg={proto=" + proto + " rx=0x2 data=00 00 07 E8}\n"
              "force PassThruReadMsgs msg={proto=" + proto + " ts=5000 extra=5 data=00 00 07 E8 7E 00} "
              "msg={proto=" + proto + " data=00 00 07 E8 7F 22 78}");
  std::vector<Msg> got;
  EXPECT_EQ(Read(channel, got, 5, 1000), kBufferEmpty);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(Read(channel, got, 5, 1000), kTimeout);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].RxStatus, 0x02u);
  ASSERT_EQ(Read(channel, got, 5, 1000), kOk);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Timestamp, 5000u);
  EXPECT_EQ(got[0].ExtraDataIndex, 5u);
  EXPECT_EQ(got[0].Data, Hex("00 00 07 E8 7E 00"));
  EXPECT_EQ(got[1].Data, Hex("00 00 07 E8 7F 22 78"));
  EXPECT_EQ(got[1].ExtraDataIndex, 7u);
  EXPECT_EQ(Read(channel, got, 1, 0), kBufferEmpty) << "the fourth read is the device's own";
  EXPECT_EQ(Sim().LogOf("PassThruReadMsgs").at(1),
            "PassThruReadMsgs(chan=" + std::to_string(channel) + ", num=5, timeout=1000) -> 9 num=1 msgs=[{proto=" + proto +
                " rx=0x2 tx=0x0 extra=4 data=00 00 07 E8}]");
}

TEST_P(SimControl, RunModeCarriesTheCallOutAndReplacesItsResult) {
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  Sim().Apply(std::string("force ") + WriteName() + " run status=ERR_TIMEOUT num=1");
  uint32_t count = 0;
  const Msg present = TxMsg(IsoProtocol(), "00 00 07 E0 3E 00");
  EXPECT_EQ(Write(channel, {present, present}, count), kTimeout);
  EXPECT_EQ(count, 1u) << "partly sent, as the test said";
  EXPECT_EQ(ReadReplies(channel, 40).size(), 2u) << "both messages really went out";

  Sim().Apply("force PassThruReadMsgs run delay=120");
  const auto start = Clock::now();
  std::vector<Msg> got;
  EXPECT_EQ(Read(channel, got, 1, 0), kBufferEmpty) << "the device's own status";
  // The delay is slept inside the call, after the test's clock started: exact.
  EXPECT_GE(Clock::now() - start, 120ms) << "a slow read";

  Sim().Apply("force PassThruConnect run status=ERR_FAILED lasterror=\"pins busy\"");
  uint32_t other = 0;
  EXPECT_EQ(Connect(1, P::ISO14230, 0, 10400, other), kFailed);
  EXPECT_EQ(LastError(), "pins busy");
  EXPECT_EQ(Connect(1, P::ISO14230, 0, 10400, other), V5() ? kPinInUse : kResourceConflict)
      << "the forced call did connect";
}

TEST_P(SimControl, ForcedOutValuesOfTextsVoltageAndKeyBytes) {
  const uint32_t device = OpenDevice();
  Sim().Apply(R"(force PassThruGetLastError text="Bus off")");
  EXPECT_EQ(LastError(), "Bus off");
  Sim().Apply(R"(force PassThruReadVersion fw="FW" api="API")");
  char fw[80] = "x", dll[80] = "x", api[80] = "x";
  ASSERT_EQ(F<SimJ2534::PassThruReadVersionFn>("PassThruReadVersion")(device, fw, dll, api), kOk);
  EXPECT_STREQ(fw, "FW");
  EXPECT_STREQ(dll, "");
  EXPECT_STREQ(api, "API");

  Sim().Apply("force PassThruIoctl ioctl=READ_VBATT value=12345");
  const uint32_t channel = ConnectChannel(device, P::ISO9141, 10400);
  ASSERT_EQ(Ioctl(channel, I::CLEAR_RX_BUFFER, nullptr, nullptr), kOk) << "other controls are not forced";
  EXPECT_EQ(Voltage(device), 12345u);
  EXPECT_EQ(Voltage(device), 12600u);

  Sim().Apply("force PassThruIoctl ioctl=FIVE_BAUD_INIT bytes=94");
  uint8_t address = 0x33;
  uint8_t keys[2] = {0, 0};
  SimJ2534::SByteArray in{1, &address}, out{2, keys};
  ASSERT_EQ(Ioctl(channel, I::FIVE_BAUD_INIT, &in, &out), kOk);
  EXPECT_EQ(keys[0], 0x94);
  EXPECT_EQ(keys[1], 0x00) << "only the bytes given are written";
  EXPECT_EQ(out.NumOfBytes, 1u);
}

TEST_P(SimControl, ForcedMessagesAreWrittenAsGivenWithinTheBuffers) {
  const uint32_t channel = OpenIsoChannel(OpenDevice());
  const std::string data(2 * 1100, '1');
  Sim().Apply("force PassThruReadMsgs msg={proto=6 extra=2000 data=" + data + "}");
  NativeMsgs native(GetParam(), 1, 1024);
  uint32_t count = 1;
  ASSERT_EQ(F<SimJ2534::PassThruReadMsgsFn>("PassThruReadMsgs")(channel, native.Data(), &count, 0), kOk);
  EXPECT_EQ(native.Length(0), 1100u) << "the length as given, even beyond the caller's buffer";
  EXPECT_EQ(native.Get(0).ExtraDataIndex, 2000u);
}

TEST_P(SimControl, EndlessForceLastsUntilReset) {
  const uint32_t channel = ConnectChannel(OpenDevice(), P::CAN, 500000);
  Sim().ForceStatus("PassThruReadMsgs", kFailed, 0);
  std::vector<Msg> got;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Read(channel, got, 1, 0), kFailed);
  Sim().Reset();
  EXPECT_EQ(Read(channel, got, 1, 0), kInvalidChannelId) << "reset ends every channel";
}

TEST_P(SimControl, ScenarioErrorsNameTheStatement) {
  Sim().Apply("vbatt 11000 # comment\n\n");
  try {
    Sim().Apply("vbatt 9000; force PassThruOpen status=0 bogus=1");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "statement 2 (force PassThruOpen status=0 bogus=1): unknown force setting: bogus");
  }
  const uint32_t device = OpenDevice();
  EXPECT_EQ(Voltage(device), 9000u) << "the statements before the bad one stay applied";
  const char* bad[] = {"nothing", "force", "force PassThruNothing", "rx chan=1", "rx msg={data=01}", "vbatt",
                       "force PassThruOpen status=ERR_NOPE", "rx chan=99 msg={data=01}", "force PassThruOpen msg={data=0}",
                       "device available=1", "ecu keybytes=01", "lasterror \"open"};
  for (const char* script : bad) EXPECT_THROW(Sim().Apply(script), std::runtime_error) << script;
}

TEST_P(SimControl, DeviceNameCarriesAScenario) {
  uint32_t device = 0;
  ASSERT_EQ(Open("|force PassThruClose status=ERR_FAILED; vbatt 14200", device), kOk);
  EXPECT_EQ(Voltage(device), 14200u);
  EXPECT_EQ(Close(device), kFailed);
  EXPECT_EQ(Close(device), kOk);
  ASSERT_EQ(Open("SimJ2534|ecu off", device), kOk) << "a name before the bar names the device";
  EXPECT_EQ(Open("SimJ2534|nonsense", device), kOpenFailed);
  EXPECT_EQ(LastError().rfind("PassThruOpen: scenario statement 1", 0), 0u) << LastError();
}

TEST_P(SimControl, EnvironmentScenarioAppliesOnEveryReset) {
  const ScenarioVariableGuard guard;
  SetScenarioVariable("vbatt 11500");
  Sim().Reset();
  const uint32_t device = OpenDevice();
  EXPECT_EQ(Voltage(device), 11500u);

  const TestSupport::TemporaryFolder folder("sim-scenario");
  const std::string file = (folder.Path() / "scenario.txt").string();
  std::ofstream(file) << "device name=\"FromFile\"\ndevices clear\ndevice name=\"Only\"\n";
  SetScenarioVariable("@" + file);
  Sim().Reset();
  uint32_t id = 0;
  EXPECT_EQ(Open("SimJ2534", id), kDeviceNotConnected);
  EXPECT_EQ(Open("Only", id), kOk);

  SetScenarioVariable("broken statement");
  Sim().Reset();
  EXPECT_EQ(Open("Only", id), kOpenFailed) << "a broken scenario keeps the device from opening";
  EXPECT_NE(LastError().find("unknown statement: broken"), std::string::npos) << LastError();
  // A file that cannot be read is an error, not an empty scenario: a folder (which opens on POSIX
  // systems and fails in the read) as much as a missing file.
  for (const std::string& unreadable : {folder.Path().string(), file + ".missing"}) {
    SetScenarioVariable("@" + unreadable);
    Sim().Reset();
    EXPECT_EQ(Open("SimJ2534", id), kOpenFailed) << unreadable;
    // The last-error text holds 79 characters: the path is cut off.
    EXPECT_EQ(LastError().rfind("SIM_J2534_SCENARIO: cannot read the scenario file ", 0), 0u) << LastError();
  }
  SetScenarioVariable("");
  Sim().Reset();
  EXPECT_EQ(Open("", id), kOk);
}

TEST_P(SimControl, QueuedMessagesKeepOrGetTheirTimestamp) {
  const uint32_t channel = ConnectChannel(OpenDevice(), P::CAN, 500000);
  const auto data = Hex("00 00 07 E8 01 02");
  Sim().QueueRx(channel, {P::CAN, 0x100, 0x40, 777, 5, 6, data.data()});
  // The second message is due 200 ms after it is queued; the test's clock starts before that.
  const auto queued = Clock::now();
  Sim().QueueRx(channel, {P::CAN, 0, 0, SIM_TIMESTAMP_AT_DELIVERY, SIM_EXTRA_DATA_NONE, 6, data.data()}, 200);
  std::vector<Msg> got;
  ASSERT_EQ(Read(channel, got, 1, 0), kOk) << "queued messages pass without a filter";
  EXPECT_EQ(got[0].Timestamp, 777u);
  EXPECT_EQ(got[0].RxStatus, 0x100u);
  EXPECT_EQ(got[0].TxFlags, 0x40u);
  EXPECT_EQ(got[0].ExtraDataIndex, 5u);
  const int32_t early = Read(channel, got, 1, 0);
  // Only a look that surely came before the message was due must find nothing; a machine that
  // stalled for 200 ms since the clock started may already find the message.
  if (Clock::now() - queued < 200ms) {
    EXPECT_EQ(early, kBufferEmpty) << "the second one is not due yet";
  }
  if (early != kOk) {
    ASSERT_EQ(Read(channel, got, 1, 1000), kOk);
  }
  // Stamped at its due time, counted from the reset that came before the queueing: exact.
  EXPECT_GE(got[0].Timestamp, 200000u);
  EXPECT_EQ(got[0].ExtraDataIndex, 6u);
  EXPECT_THROW(Sim().QueueRx(channel + 9, {P::CAN, 0, 0, 0, 0, 6, data.data()}), std::runtime_error);
}

TEST_P(SimControl, LogKeepsTheOrderOfCallsUntilCleared) {
  const uint32_t channel = ConnectChannel(OpenDevice(), P::CAN, 500000);
  Sim().ClearLog();
  EXPECT_TRUE(Sim().Log().empty());
  Ioctl(channel, I::CLEAR_TX_BUFFER, nullptr, nullptr);
  Ioctl(channel, I::CLEAR_RX_BUFFER, nullptr, nullptr);
  F<SimJ2534::PassThruDisconnectFn>("PassThruDisconnect")(channel);
  EXPECT_EQ(Sim().Log(), (std::vector<std::string>{
                             "PassThruIoctl(target=1, CLEAR_TX_BUFFER, in=NULL, out=NULL) -> 0",
                             "PassThruIoctl(target=1, CLEAR_RX_BUFFER, in=NULL, out=NULL) -> 0",
                             "PassThruDisconnect(chan=1) -> 0",
                         }));
}

TEST_P(SimControl, LogSwitchedOffLogsNothingButChangesNoResultUntilOnOrReset) {
  uint32_t device = 0;
  ASSERT_EQ(Open("SimJ2534|log off; ecu on latency=0", device), kOk);
  EXPECT_EQ(Sim().Log(), (std::vector<std::string>{"PassThruOpen(name=\"SimJ2534|log off; ecu on latency=0\") -> 0 id=1"}))
      << "the call that switches the log off is logged, as it began with the log on";

  const uint32_t channel = ConnectChannel(device, P::CAN, 500000);
  uint32_t filter = 0;
  ASSERT_EQ(StartFilter(channel, SimJ2534::FilterType::PASS, TxMsg(P::CAN, "FF FF FF FF"), TxMsg(P::CAN, "00 00 07 E8"), {},
                        filter, false),
            kOk);
  Send(channel, TxMsg(P::CAN, "00 00 07 E0 02 3E 00 00 00 00 00 00"));
  std::vector<Msg> got;
  ASSERT_EQ(Read(channel, got, 1, 0), kOk);
  EXPECT_EQ(got[0].Data, Hex("00 00 07 E8 02 7E 00 AA AA AA AA AA"));
  char fw[80] = {}, dll[80] = {}, api[80] = {};
  ASSERT_EQ(F<SimJ2534::PassThruReadVersionFn>("PassThruReadVersion")(device, fw, dll, api), kOk);
  EXPECT_EQ(std::string(dll), "SIM DLL 1.0.0");
  uint32_t rate = 0;
  ASSERT_EQ(GetConfig(channel, 1 /* DATA_RATE */, rate), kOk);
  EXPECT_EQ(rate, 500000u);
  EXPECT_EQ(Read(channel, got, 1, 0), kBufferEmpty);
  EXPECT_EQ(Sim().Log().size(), 1u) << "no call is logged while the log is off";

  Sim().Apply("log on");
  F<SimJ2534::PassThruDisconnectFn>("PassThruDisconnect")(channel);
  Sim().Apply("log off");
  Close(device);
  EXPECT_EQ(Sim().Log().back(), "PassThruDisconnect(chan=1) -> 0");

  Sim().Reset();
  EXPECT_EQ(Close(device), kInvalidDeviceId);
  EXPECT_EQ(Sim().Log(), (std::vector<std::string>{"PassThruClose(dev=1) -> 26"})) << "a reset switches the log on";
  for (const char* bad : {"log", "log maybe", "log on off", "log \"off\""}) {
    EXPECT_THROW(Sim().Apply(bad), std::runtime_error) << bad;
  }
}

TEST_P(SimControl, ACallThatOverlapsAnotherIsRefused) {
  const uint32_t device = OpenDevice();
  EXPECT_EQ(Sim().CallsInProgress(), 0u);
  // The overlapping call follows within microseconds of seeing the slow one inside; its 300 ms
  // are room for a stalled machine.
  Sim().Apply("force PassThruReadVersion run delay=300");
  int32_t slowStatus = -1;
  std::thread slow([&] {
    char fw[80], dll[80], api[80];
    slowStatus = F<SimJ2534::PassThruReadVersionFn>("PassThruReadVersion")(device, fw, dll, api);
  });
  const auto end = Clock::now() + 5s;
  while (Sim().CallsInProgress() == 0 && Clock::now() < end) std::this_thread::yield();
  char text[80] = {};
  const int32_t overlapping = F<SimJ2534::PassThruGetLastErrorFn>("PassThruGetLastError")(text);
  slow.join();
  EXPECT_EQ(overlapping, 38) << "ERR_CONCURRENT_API_CALL";
  EXPECT_EQ(slowStatus, kOk) << "the call in progress is not disturbed";
  EXPECT_EQ(Sim().CallsInProgress(), 0u);
  EXPECT_EQ(LastError(), "PassThruGetLastError: called while another J2534 call is in progress");
  const auto log = Sim().Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "PassThruGetLastError(...) -> 38") << "logged when refused, before the slow call ends";
  EXPECT_TRUE(log[log.size() - 2].starts_with("PassThruReadVersion(dev=1) -> 0")) << log[log.size() - 2];
}

TEST(SimLibraryLoad, UnloadingEndsTheSimulationEvenWithPeriodicMessagesRunning) {
  // Loaded without SimLibrary, which would reset the simulation: only the unload may clear it.
  for (int round = 0; round < 2; ++round) {
    const TestSupport::VendorLibrary library(SimLibrary::Path(SimApi::V0404));
    auto open = library.Function<SimJ2534::PassThruOpenFn>("PassThruOpen");
    auto connect = library.Function<SimJ2534::PassThruConnectV0404Fn>("PassThruConnect");
    auto start = library.Function<SimJ2534::PassThruStartPeriodicMsgFn>("PassThruStartPeriodicMsg");
    uint32_t device = 0, channel = 0, id = 0;
    ASSERT_EQ(open(nullptr, &device), kOk) << "round " << round;
    EXPECT_EQ(device, 1u) << "a reloaded library starts afresh";
    ASSERT_EQ(connect(device, P::ISO14230, 0, 10400, &channel), kOk);
    NativeMsgs message(SimApi::V0404, 1);
    message.Set(0, TxMsg(P::ISO14230, "C1 33 F1 3E"));
    ASSERT_EQ(start(channel, message.Data(), &id, 5), kOk);
    // Repetitions fall due meanwhile (how many does not matter): the unload finds them pending.
    std::this_thread::sleep_for(20ms);
  }
}

#ifdef _WIN32
// The TLS index the process would be given next: Windows hands out the lowest free one, so a
// library that keeps an index on every unload moves it up by one per cycle.
DWORD NextFreeTlsIndex() {
  const DWORD index = TlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
  return index;
}

DWORD HandleCount() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

// The proxy loads the library for every connection and unloads it when the connection ends; a
// library that kept a TLS index on each unload stopped the process after about a thousand
// loads. Each cycle runs the library's code paths that start the C++ runtime: calls and a
// scenario error (an exception thrown and caught inside the library).
TEST(SimLibraryLoad, LoadingAndUnloadingKeepsNoTlsIndexOrHandle) {
  const auto cycle = [](int round) {
    const TestSupport::VendorLibrary library(SimLibrary::Path(round % 2 == 0 ? SimApi::V0404 : SimApi::V0500));
    auto open = library.Function<SimJ2534::PassThruOpenFn>("PassThruOpen");
    auto close = library.Function<SimJ2534::PassThruCloseFn>("PassThruClose");
    auto apply = library.Function<SimApplyFn>("SimApply");
    uint32_t device = 0;
    ASSERT_EQ(open(round % 2 == 0 ? nullptr : "", &device), kOk) << "round " << round;
    EXPECT_NE(apply("no such statement"), 0) << "round " << round;
    ASSERT_EQ(close(device), kOk) << "round " << round;
  };
  // The first load brings in the thread runtime, which takes its TLS index once per process.
  cycle(0);
  const DWORD index = NextFreeTlsIndex();
  const DWORD handles = HandleCount();
  constexpr int kCycles = 60;
  for (int round = 1; round <= kCycles; ++round) cycle(round);
  EXPECT_EQ(NextFreeTlsIndex(), index) << "an index kept per load moves this by " << kCycles;
  // Room for handles the system opens lazily; one kept per load would be kCycles more. (wine
  // reports no handle count, so there only the TLS index is checked.)
  EXPECT_LE(HandleCount(), handles + 10) << "handles before: " << handles;
}

// A thread that has thrown an exception inside the library holds thread-specific data whose
// destructor is library code. When the thread ends after the library is unloaded, that
// destructor must not be called (the process would crash or hang here): neither when the thread
// unloaded the library itself, nor when another thread did while it waited.
TEST(SimLibraryLoad, AThreadThatEndsAfterTheUnloadDoesNotCallIntoIt) {
  for (int round = 0; round < 3; ++round) {
    int32_t applied = 0;
    std::thread unloadsItself([&] {
      const TestSupport::VendorLibrary library(SimLibrary::Path(SimApi::V0404));
      applied = library.Function<SimApplyFn>("SimApply")("no such statement");
    });
    unloadsItself.join();
    EXPECT_NE(applied, 0) << "round " << round << ": the scenario error is thrown and caught inside";

    std::optional<TestSupport::VendorLibrary> library(std::in_place, SimLibrary::Path(SimApi::V0500));
    const auto apply = library->Function<SimApplyFn>("SimApply");
    std::promise<void> called;
    std::promise<void> unloaded;
    applied = 0;
    std::thread waits([&] {
      applied = apply("no such statement");
      called.set_value();
      unloaded.get_future().wait();
    });
    called.get_future().wait();
    library.reset();
    unloaded.set_value();
    waits.join();
    EXPECT_NE(applied, 0) << "round " << round;
  }
}
#endif

}  // namespace
}  // namespace SimTests
