// The simulated library's device calls: open and close by name, version texts, the last-error
// text, null pointers, and the 05.00 device scan.
#include "SimFixture.h"

namespace SimTests {
namespace {

// SIM_BOTH_VERSIONS runs every test of this suite twice, once against the 04.04 build and once
// against the 05.00 build.
class SimDevice : public SimFixture {};
SIM_BOTH_VERSIONS(SimDevice);

// The second field of a device entry is its availability; the scan test below reads it back as
// DeviceAvailable. The value 2 given to Busy is enough to make PassThruOpen refuse it with
// kDeviceInUse.
TEST_P(SimDevice, OpensDevicesByNameAndRefusesWhatCannotBeOpened) {
  Sim().SetDevices({{"Alpha", 1, 1, 1, 0, 0, 0}, {"Busy", 2, 1, 1, 0, 0, 0}});
  uint32_t first = 0;
  ASSERT_EQ(Open("Alpha", first), kOk);
  // Device ids start at 1.
  EXPECT_EQ(first, 1u);

  uint32_t id = 77;
  EXPECT_EQ(Open("Alpha", id), kDeviceInUse);
  // A refused open does not write the out parameter, so the 77 placed there beforehand survives.
  EXPECT_EQ(id, 77u) << "a refused open leaves the id alone";
  EXPECT_EQ(LastError(), "Alpha is already open");
  EXPECT_EQ(Open("Busy", id), kDeviceInUse);
  EXPECT_EQ(Open("Nobody", id), kDeviceNotConnected);
  EXPECT_EQ(LastError(), "no device named Nobody");

  // The second close of the same id and a close of an id that was never handed out fail the same
  // way.
  EXPECT_EQ(Close(first), kOk);
  EXPECT_EQ(Close(first), kInvalidDeviceId);
  EXPECT_EQ(Close(99), kInvalidDeviceId);
  ASSERT_EQ(Open("Alpha", id), kOk) << "a closed device opens again";
  // Reopening Alpha yields 2 rather than 1, so ids keep counting up and a closed device's id is
  // not handed out again.
  EXPECT_EQ(id, 2u);
}

// No SetDevices call here, so the library's default list is used, and the empty name picks its
// first entry.
TEST_P(SimDevice, EmptyNameOpensTheFirstDevice) {
  uint32_t id = 0;
  ASSERT_EQ(Open("", id), kOk);
  EXPECT_EQ(id, 1u);
  // The log line records the name exactly as passed, the status (0) and the id that was returned.
  EXPECT_EQ(Sim().LogOf("PassThruOpen"), (std::vector<std::string>{R"(PassThruOpen(name="") -> 0 id=1)"}));
}

// The raw entry point is fetched so that null pointers can be passed, which the Open helper cannot
// do.
TEST_P(SimDevice, NullNameIsTheDefaultDeviceOnlyOn0404) {
  auto open = F<SimJ2534::PassThruOpenFn>("PassThruOpen");
  uint32_t id = 0;
  // 04.04 treats a null name as the default device (status 0, id 1), while 05.00 rejects it with
  // kNullParameter.
  EXPECT_EQ(open(nullptr, &id), V5() ? kNullParameter : kOk);
  EXPECT_EQ(open("", nullptr), kNullParameter);
  // front() is the first logged open, the null-name call. Its text shows status 4 on 05.00 and "0
  // id=1" on 04.04.
  EXPECT_EQ(Sim().LogOf("PassThruOpen").front(), V5() ? "PassThruOpen(name=NULL) -> 4" : "PassThruOpen(name=NULL) -> 0 id=1");
}

TEST_P(SimDevice, ReadsVersionTextsOfTheBuild) {
  const uint32_t device = OpenDevice();
  auto readVersion = F<SimJ2534::PassThruReadVersionFn>("PassThruReadVersion");
  char fw[80] = {}, dll[80] = {}, api[80] = {};
  ASSERT_EQ(readVersion(device, fw, dll, api), kOk);
  EXPECT_STREQ(fw, "SIM FW 1.0.0");
  EXPECT_STREQ(dll, "SIM DLL 1.0.0");
  EXPECT_STREQ(api, V5() ? "05.00" : "04.04");
  // A null dll buffer is refused even when the other two buffers are present.
  EXPECT_EQ(readVersion(device, fw, nullptr, api), kNullParameter);
  // device + 1 was never opened, since this test opens only one device.
  EXPECT_EQ(readVersion(device + 1, fw, dll, api), kInvalidDeviceId);

  // The version script line overrides only the texts it names, so the DLL text keeps its built-in
  // value.
  Sim().Apply(R"(version fw="9.9" api="custom")");
  ASSERT_EQ(readVersion(device, fw, dll, api), kOk);
  EXPECT_STREQ(fw, "9.9");
  EXPECT_STREQ(dll, "SIM DLL 1.0.0");
  EXPECT_STREQ(api, "custom");
}

TEST_P(SimDevice, LastErrorTextDescribesTheLastFailureAndFitsItsBuffer) {
  auto getLastError = F<SimJ2534::PassThruGetLastErrorFn>("PassThruGetLastError");
  // The null-buffer failure of PassThruGetLastError itself leaves the stored text empty, as the
  // next check shows.
  EXPECT_EQ(getLastError(nullptr), kNullParameter);
  EXPECT_EQ(LastError(), "");
  const uint32_t device = OpenDevice();
  uint32_t channel = 0;
  EXPECT_EQ(Connect(device, 99, 0, 500000, channel), kProtocolNotSupported);
  // The text names the failing call and the rejected protocol number.
  EXPECT_EQ(LastError(), "PassThruConnect: protocol 99 is not supported");

  // A 200-character text is far longer than the 80-byte buffer the caller supplies.
  const std::string longText(200, 'x');
  Sim().SetLastError(longText.c_str());
  char text[80];
  // Filling the buffer with '#' first means std::string(text) can only stop at a terminator the
  // library wrote. The expected 79 'x' characters mean the terminator sits in the last byte.
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(getLastError(text), kOk);
  EXPECT_EQ(std::string(text), longText.substr(0, 79));
}

// The scan helpers call the 05.00-only device-scan entry points, which is why the suite is
// instantiated for V0500 alone.
class SimDeviceScan : public SimFixture {
 protected:
  int32_t Scan(uint32_t* count) const { return F<SimJ2534::PassThruScanForDevicesFn>("PassThruScanForDevices")(count); }
  int32_t Next(SimJ2534::SDevice* device) const {
    return F<SimJ2534::PassThruGetNextDeviceFn>("PassThruGetNextDevice")(device);
  }
};
SIM_ONLY_VERSION(SimDeviceScan, SimApi::V0500);

TEST_P(SimDeviceScan, ListsTheVirtualDevicesInOrder) {
  SimJ2534::SDevice device{};
  // Asking for a device before any scan fails with kFailed rather than an empty-list status.
  EXPECT_EQ(Next(&device), kFailed) << "no scan yet";
  EXPECT_EQ(Scan(nullptr), kNullParameter);

  uint32_t count = 0;
  ASSERT_EQ(Scan(&count), kOk);
  // The default list holds exactly one device.
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(Next(&device), kOk);
  EXPECT_STREQ(device.DeviceName, "SimJ2534");
  EXPECT_EQ(device.DeviceAvailable, 1u);
  // Reading past the last scanned device gives kExceededLimit.
  EXPECT_EQ(Next(&device), kExceededLimit);

  // Each entry lists its fields in this order: name, available, DLL/FW status, connect media,
  // connect speed, signal quality and signal strength. The checks on "One" below read them back in
  // that same order.
  Sim().SetDevices({{"One", 2, 1, 2, 3, 4, 5}, {"Two", 1, 1, 1, 480000000, 100, 100}});
  ASSERT_EQ(Scan(&count), kOk);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(Next(&device), kOk);
  EXPECT_STREQ(device.DeviceName, "One");
  EXPECT_EQ(device.DeviceAvailable, 2u);
  EXPECT_EQ(device.DeviceDLLFWStatus, 1u);
  EXPECT_EQ(device.DeviceConnectMedia, 2u);
  EXPECT_EQ(device.DeviceConnectSpeed, 3u);
  EXPECT_EQ(device.DeviceSignalQuality, 4u);
  EXPECT_EQ(device.DeviceSignalStrength, 5u);
  ASSERT_EQ(Next(&device), kOk);
  EXPECT_STREQ(device.DeviceName, "Two");
  EXPECT_EQ(Next(nullptr), kNullParameter);

  Sim().SetDevices({});
  ASSERT_EQ(Scan(&count), kOk);
  EXPECT_EQ(count, 0u);
  // After an empty scan, the first read gives kBufferEmpty, not kExceededLimit.
  EXPECT_EQ(Next(&device), kBufferEmpty);
  // The log keeps every call of the test, so at(1) is the second PassThruGetNextDevice call. That
  // is the first successful read, of "SimJ2534", because the call before any scan came first.
  EXPECT_EQ(Sim().LogOf("PassThruGetNextDevice").at(1), R"(PassThruGetNextDevice() -> 0 device={name="SimJ2534" available=1})");
}

TEST_P(SimDeviceScan, LongNamesAreCutToTheNameField) {
  const std::string name(100, 'N');
  Sim().SetDevices({{name.c_str(), 1, 1, 1, 0, 0, 0}});
  uint32_t count = 0;
  SimJ2534::SDevice device;
  // Filling the structure with 0xEE means a missing terminator would show up as trailing garbage
  // in the name.
  std::memset(&device, 0xEE, sizeof device);
  ASSERT_EQ(Scan(&count), kOk);
  ASSERT_EQ(Next(&device), kOk);
  // A 100-character name comes back as its first 79 characters plus a terminator.
  EXPECT_EQ(std::string(device.DeviceName), name.substr(0, 79));
}

}  // namespace
}  // namespace SimTests
