// The device object against the simulated library: creation, Open by name and by the 05.00
// device scan, the status rule with the device's own last-error text, Close and its failure,
// ReadVersion, the release without PassThruClose; and the bookkeeping of periodic messages.
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "DeviceTestFixture.h"

namespace Velmar::J2534::DeviceTests {
namespace {

using Lines = std::vector<std::string>;

// "true", "false" or the error of an Open.
std::string OpenOutcome(PassThruDevice& device) {
  // Outcome stays empty if Open throws, and in that case the error text is returned instead.
  std::string outcome;
  const std::string error = ErrorOf([&] { outcome = device.Open() ? "true" : "false"; });
  if (error != "no error") return error;
  return outcome;
}

class DeviceLifecycle : public DeviceTest {};
DEVICE_BOTH_VERSIONS(DeviceLifecycle);

TEST(PassThruDeviceCreate, NeedsADefinitionAndGivesNoneForALibraryThatDoesNotLoad) {
  try {
    // A null definition is rejected with ArgumentNullException naming "deviceDefinition"; reaching
    // the next line means nothing was thrown.
    PassThruDevice::Create(nullptr);
    ADD_FAILURE() << "no error";
  } catch (const ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "deviceDefinition");
  }
  const PassThruDeviceDefinition definition = Definition("no-such-j2534-library.dll", J2534Version::v404, kSimDevice);
  std::unique_ptr<PassThruDevice> device;
  // A library that cannot be loaded gives a null device rather than an exception.
  EXPECT_NO_THROW(device = PassThruDevice::Create(&definition));
  EXPECT_EQ(device, nullptr);
}

TEST_P(DeviceLifecycle, OpensByNameWithoutAScanAndOnlyOnce) {
  PassThruDevice& device = CreateDevice();
  EXPECT_TRUE(Log().empty()) << "creating a device calls nothing in the library";
  // Until Open succeeds, DeviceId stays 0.
  EXPECT_EQ(device.DeviceId(), 0u);
  ASSERT_EQ(OpenOutcome(device), "true");
  EXPECT_EQ(device.DeviceId(), 1u);
  EXPECT_EQ(Log(), Lines{R"(PassThruOpen(name="SimJ2534") -> 0 id=1)"});

  Sim().ClearLog();
  // A second Open is refused locally: no library call, and the id is kept.
  EXPECT_EQ(OpenOutcome(device), "InvalidOperationException: This PassThru device is already open.");
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(device.DeviceId(), 1u);
}

struct OpenCase {
  const char* Label;
  const char* Scenario;
  const char* Outcome;
  Lines Log;
};

TEST_P(DeviceLifecycle, OpenTakesTheLibrarysIdAndStatus) {
  // A successful status with id 0 counts as not opened, so Open returns false. Failing statuses
  // raise fixed texts without a last-error query, because the device is not open.
  const std::vector<OpenCase> cases = {
      {"success that opens nothing", "force PassThruOpen status=0 id=0", "false",
       {R"(PassThruOpen(name="SimJ2534") -> 0 id=0)"}},
      // The device is not open, so its last-error text is not asked for.
      {"ERR_FAILED", "force PassThruOpen status=ERR_FAILED",
       "J2534DeviceException: Undefined error occurred. The device might not be fully J2534-1 compliant.",
       {R"(PassThruOpen(name="SimJ2534") -> 7)"}},
      {"ERR_DEVICE_NOT_CONNECTED", "force PassThruOpen status=ERR_DEVICE_NOT_CONNECTED",
       "J2534DeviceException: Pass-thru device communication error.", {R"(PassThruOpen(name="SimJ2534") -> 8)"}},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.Label);
    Sim().Reset();
    PassThruDevice& device = CreateDevice();
    Sim().Apply(c.Scenario);
    EXPECT_EQ(OpenOutcome(device), c.Outcome);
    EXPECT_EQ(Log(), c.Log);
    // DeviceId stays 0 in every case, including the one where the library reported success.
    EXPECT_EQ(device.DeviceId(), 0u);
    EXPECT_EQ(ErrorOf([&] { device.ReadVersion(); }), "InvalidOperationException: The PassThru device is not open");
    Sim().ClearLog();
    // Close on a device that never opened is a no-op, as the next check confirms.
    device.Close();
    EXPECT_TRUE(Log().empty()) << "Close of a device that is not open calls nothing";
  }
}

class DeviceLifecycleV0404 : public DeviceTest {};
DEVICE_ONLY_VERSION(DeviceLifecycleV0404, V0404);

TEST_P(DeviceLifecycleV0404, OpensWithANullOrEmptyNameAndNeverScans) {
  // On 04.04 a null name is passed as NULL and an empty name as "", and no device scan happens in
  // either case.
  ASSERT_EQ(OpenOutcome(CreateDevice(std::nullopt)), "true");
  EXPECT_EQ(Log(), Lines{"PassThruOpen(name=NULL) -> 0 id=1"});

  Sim().Reset();
  ASSERT_EQ(OpenOutcome(CreateDevice("")), "true");
  EXPECT_EQ(Log(), Lines{R"(PassThruOpen(name="") -> 0 id=1)"});
}

// 05.00 without a device name: the first available device of the scan is opened.
struct ScanCase {
  const char* Label;
  std::optional<std::string> Name;
  const char* Scenario;
  const char* Outcome;
  Lines Log;
};

class DeviceScan : public DeviceTest {};
DEVICE_ONLY_VERSION(DeviceScan, V0500);

TEST_P(DeviceScan, OpensTheFirstAvailableDeviceOfTheScan) {
  // The scan opens the first device that reports available=1 and has a non-empty name. Failing
  // GetNextDevice entries and busy devices are skipped. When none qualifies, Open returns false
  // without calling PassThruOpen.
  const std::vector<ScanCase> cases = {
      // The failing call still fills the SDEVICE with an available device: it must be skipped.
      {"a failure, a busy device, then an available one", std::nullopt,
       R"(devices clear; device name="First" available=1; device name="Second" available=2
          device name="Third" available=1; force PassThruGetNextDevice run status=ERR_FAILED)",
       "true",
       {"PassThruScanForDevices() -> 0 count=3",
        R"(PassThruGetNextDevice() -> 7 device={name="First" available=1})",
        R"(PassThruGetNextDevice() -> 0 device={name="Second" available=2})",
        R"(PassThruGetNextDevice() -> 0 device={name="Third" available=1})",
        R"(PassThruOpen(name="Third") -> 0 id=1)"}},
      {"an empty name scans too", "", "", "true",
       {"PassThruScanForDevices() -> 0 count=1", R"(PassThruGetNextDevice() -> 0 device={name="SimJ2534" available=1})",
        R"(PassThruOpen(name="SimJ2534") -> 0 id=1)"}},
      {"no devices", std::nullopt, "devices clear", "false", {"PassThruScanForDevices() -> 0 count=0"}},
      {"the available device has no name", std::nullopt, R"(devices clear; device name="" available=1)", "false",
       {"PassThruScanForDevices() -> 0 count=1", R"(PassThruGetNextDevice() -> 0 device={name="" available=1})"}},
      {"none available", std::nullopt, R"(devices clear; device name="A" available=2; device name="B" available=0)",
       "false",
       {"PassThruScanForDevices() -> 0 count=2", R"(PassThruGetNextDevice() -> 0 device={name="A" available=2})",
        R"(PassThruGetNextDevice() -> 0 device={name="B" available=0})"}},
      // The name goes back to the library byte for byte, whatever its code page.
      {"a name that is not UTF-8", std::nullopt, "devices clear; device name=\"Ger\xE4t\" available=1", "true",
       {"PassThruScanForDevices() -> 0 count=1", R"(PassThruGetNextDevice() -> 0 device={name="Ger\xE4t" available=1})",
        R"(PassThruOpen(name="Ger\xE4t") -> 0 id=1)"}},
      // Not open yet: the fixed text, no last-error query.
      {"the scan fails", std::nullopt, "force PassThruScanForDevices status=ERR_FAILED",
       "J2534DeviceException: Undefined error occurred. The device might not be fully J2534-1 compliant.",
       {"PassThruScanForDevices() -> 7"}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.Label);
    Sim().Reset();
    PassThruDevice& device = CreateDevice(c.Name);
    Sim().Apply(c.Scenario);
    EXPECT_EQ(OpenOutcome(device), c.Outcome);
    EXPECT_EQ(Log(), c.Log);
    // A non-zero DeviceId goes with exactly the cases whose Open returned true.
    EXPECT_EQ(device.DeviceId() != 0, std::string(c.Outcome) == "true");
  }
}

// The status rule, on an open device whose ReadVersion fails.
struct StatusCase {
  const char* Label;
  const char* Scenario;
  int32_t Code;
  const char* Message;
  bool AsksLastError;
};

TEST_P(DeviceLifecycle, FailingCallsRaiseTheirStatusWithTheDevicesOwnTextForErrFailed) {
  // Only ERR_FAILED queries the last error. Its text is used as given, even when empty, and the
  // fixed text is used when the query fails. A status with no name gets its number as text, and
  // other statuses get fixed texts.
  const std::vector<StatusCase> cases = {
      {"ERR_FAILED with a text", R"(force PassThruReadVersion status=ERR_FAILED lasterror="bus is off")", 7,
       "bus is off", true},
      {"ERR_FAILED, the last-error query fails",
       "force PassThruReadVersion status=ERR_FAILED; force PassThruGetLastError status=ERR_NULL_PARAMETER", 7,
       "Undefined error occurred. The device might not be fully J2534-1 compliant.", true},
      {"ERR_FAILED with an empty text", R"(force PassThruReadVersion status=ERR_FAILED lasterror="")", 7, "", true},
      {"a status without a name", "force PassThruReadVersion status=40", 40, "40", false},
      {"another status", "force PassThruReadVersion status=ERR_TIMEOUT", 9,
       "The request could not be completed in the designated time.", false},
  };
  PassThruDevice& device = OpenDevice();
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.Label);
    Sim().ClearLog();
    Sim().Apply(c.Scenario);
    const std::optional<DeviceError> error = DeviceErrorOf([&] { device.ReadVersion(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Code, c.Code);
    EXPECT_EQ(error->Message, c.Message);
    EXPECT_EQ(LogOf("PassThruGetLastError").size(), c.AsksLastError ? 1u : 0u);
    // A failed call leaves the device open with its id.
    EXPECT_EQ(device.DeviceId(), 1u);
  }
}

TEST_P(DeviceLifecycle, ReadVersionGivesTheThreeTextsAndEmptyOnesAsEmpty) {
  PassThruDevice& device = OpenDevice();
  PassThruVersion version = device.ReadVersion();
  EXPECT_EQ(version.FirmwareVersion, "SIM FW 1.0.0");
  EXPECT_EQ(version.DllVersion, "SIM DLL 1.0.0");
  EXPECT_EQ(version.ApiVersion, V5() ? "05.00" : "04.04");
  EXPECT_EQ(Log(), Lines{std::string(R"(PassThruReadVersion(dev=1) -> 0 fw="SIM FW 1.0.0" dll="SIM DLL 1.0.0" api=")") +
                         (V5() ? "05.00" : "04.04") + "\""});

  // When only the firmware text is forced, the other two come back as empty strings, not as absent
  // values.
  Sim().Apply(R"(force PassThruReadVersion fw="FW 7")");
  version = device.ReadVersion();
  EXPECT_EQ(version.FirmwareVersion, "FW 7");
  EXPECT_EQ(version.DllVersion, std::optional<std::string>(""));
  EXPECT_EQ(version.ApiVersion, std::optional<std::string>(""));
}

// The library's texts are bytes in the ANSI code page; they must reach the client as UTF-8.
TEST_P(DeviceLifecycle, VendorTextsBecomeUtf8ReadAsWindows1252UnlessTheyAreUtf8) {
#ifdef _WIN32
  // On Windows the conversion uses the active code page, so the expected bytes only hold for 1252.
  if (GetACP() != 1252) GTEST_SKIP() << "expectations are for code page 1252, this system uses " << GetACP();
#endif
  struct TextCase {
    const char* Label;
    std::string Bytes;
    std::string Text;
  };
  // E9 becomes U+00E9 (C3 A9). 80 becomes the euro sign and 9F becomes U+0178. The five undefined
  // bytes 81, 8D, 8F, 90 and 9D become C1 controls with the same numbers. If any byte breaks
  // UTF-8, the whole text is treated as Windows-1252.
  std::vector<TextCase> cases = {
      {"Latin-1 letter", "SIM \xE9", "SIM \xC3\xA9"},
      {"a UTF-16 byte-order mark", "\xFF\xFE", "\xC3\xBF\xC3\xBE"},
      {"the 0x80 row, with the five bytes Windows-1252 leaves undefined as C1 controls",
       "\x80\x81\x8D\x8F\x90\x9D\x9F", "\xE2\x82\xAC\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC5\xB8"},
      {"UTF-8 beside a stray byte: the whole text is Windows-1252", "\xC3\xA9 \xE9", "\xC3\x83\xC2\xA9 \xC3\xA9"},
  };
#ifndef _WIN32
  // On POSIX systems the narrow encoding is UTF-8: a text that is valid UTF-8 passes unchanged.
  cases.push_back({"valid UTF-8", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"});
#endif
  PassThruDevice& device = OpenDevice();
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.Label);
    Sim().Apply("version fw=\"" + c.Bytes + "\" dll=\"DLL " + c.Bytes + "\" api=\"" + c.Bytes + " API\"");
    const PassThruVersion version = device.ReadVersion();
    EXPECT_EQ(version.FirmwareVersion, c.Text);
    EXPECT_EQ(version.DllVersion, "DLL " + c.Text);
    EXPECT_EQ(version.ApiVersion, c.Text + " API");
    // The last-error text of an ERR_FAILED goes through the same conversion as the version texts.
    Sim().Apply("force PassThruReadVersion status=ERR_FAILED lasterror=\"" + c.Bytes + "\"");
    const std::optional<DeviceError> error = DeviceErrorOf([&] { device.ReadVersion(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Message, c.Text);
  }
}

TEST_P(DeviceLifecycle, CloseOfANeverOpenedDeviceCallsNothing) {
  PassThruDevice& device = CreateDevice();
  EXPECT_EQ(ErrorOf([&] { device.Close(); }), "no error");
  EXPECT_TRUE(Log().empty());
  // Loaded but not open: every guarded operation refuses.
  EXPECT_EQ(ErrorOf([&] { device.ReadVersion(); }), "InvalidOperationException: The PassThru device is not open");
  // Any guarded operation, Disconnect included, gives the not-open error while the library is
  // loaded but the device is not open.
  EXPECT_EQ(ErrorOf([&] { device.Disconnect(1); }), "InvalidOperationException: The PassThru device is not open");
}

TEST_P(DeviceLifecycle, CloseEndsTheOpenStateOnceAndForgetsPeriodicMessages) {
  PassThruDevice& device = OpenDevice();
  RecordPeriodic(1, 1);
  ASSERT_TRUE(device.PeriodicMessageList());
  Sim().ClearLog();

  device.Close();
  // Close passes the device id to PassThruClose, resets the id to 0, and drops the periodic list.
  EXPECT_EQ(Log(), Lines{"PassThruClose(dev=1) -> 0"});
  EXPECT_EQ(device.DeviceId(), 0u);
  EXPECT_FALSE(device.PeriodicMessageList());
  EXPECT_EQ(ErrorOf([&] { device.ReadVersion(); }), "InvalidOperationException: The PassThru device is not open");
  Sim().ClearLog();
  EXPECT_EQ(ErrorOf([&] { device.Close(); }), "no error");
  EXPECT_TRUE(Log().empty()) << "a second Close calls nothing";

  // Close released the receive area and the message pool for good: reopening would make new
  // ones that nothing frees.
  EXPECT_EQ(OpenOutcome(device), "InvalidOperationException: This PassThru device has been closed.");
  EXPECT_TRUE(Log().empty()) << "no second PassThruOpen";
  EXPECT_EQ(device.DeviceId(), 0u);
}

TEST_P(DeviceLifecycle, AFailingCloseLeavesTheDeviceOpen) {
  PassThruDevice& device = OpenDevice();
  RecordPeriodic(1, 1);
  Sim().ClearLog();

  Sim().Apply(R"(force PassThruClose status=ERR_FAILED lasterror="device busy")");
  // When PassThruClose fails the device is still open, so an ERR_FAILED message is the device's
  // own last-error text.
  const std::optional<DeviceError> error = DeviceErrorOf([&] { device.Close(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, 7);
  EXPECT_EQ(error->Message, "device busy") << "still open: the device's own text";
  EXPECT_EQ(device.DeviceId(), 1u);
  // A failed close also keeps the periodic records.
  EXPECT_EQ(PeriodicChannels(), std::vector<uint32_t>{1});

  EXPECT_EQ(device.ReadVersion().FirmwareVersion, "SIM FW 1.0.0");
  Sim().Apply("force PassThruClose status=ERR_DEVICE_NOT_CONNECTED");
  EXPECT_EQ(ErrorOf([&] { device.Close(); }), "J2534DeviceException: Pass-thru device communication error.");
  device.Close();
  EXPECT_EQ(LogOf("PassThruClose"),
            (Lines{"PassThruClose(dev=1) -> 7", "PassThruClose(dev=1) -> 8", "PassThruClose(dev=1) -> 0"}));
  EXPECT_EQ(device.DeviceId(), 0u);
}

TEST_P(DeviceLifecycle, ReleaseUnloadsWithoutPassThruClose) {
  PassThruDevice& device = OpenDevice();
  RecordPeriodic(1, 1);
  Sim().ClearLog();
  device.Dispose();
  // Dispose drops the device id but keeps the periodic list.
  EXPECT_TRUE(device.IsDisposed());
  EXPECT_EQ(device.DeviceId(), 0u);
  EXPECT_EQ(PeriodicChannels(), std::vector<uint32_t>{1}) << "the release leaves the list alone";

  const std::string notLoaded = "InvalidOperationException: The J2534 device library is not loaded.";
  EXPECT_EQ(OpenOutcome(device), notLoaded);
  EXPECT_EQ(ErrorOf([&] { device.ReadVersion(); }), notLoaded);
  EXPECT_EQ(ErrorOf([&] { device.Disconnect(1); }), notLoaded);
  // After Dispose, Close raises nothing and calls nothing; a second Dispose is also harmless.
  EXPECT_EQ(ErrorOf([&] { device.Close(); }), "no error");
  device.Dispose();
  EXPECT_TRUE(Log().empty()) << "PassThruClose is never called";

  // Destroying an open device that was never disposed releases it the same way.
  Sim().Reset();
  OpenDevice();
  CreateDevice();
  // An empty log across CreateDevice means no PassThruClose was logged for the device opened just
  // before it.
  EXPECT_TRUE(Log().empty());
}

// ---- periodic-message bookkeeping ----

using PeriodicMessage = PassThruDevice::PeriodicMessage;
using PeriodicMessages = PassThruDevice::PeriodicMessages;

PeriodicMessage Entry(uint32_t channel, uint32_t id, const char* pattern = "7E 00", int32_t offset = 4) {
  // Arguments run pattern, offset, channel, id. The defaults describe a reply 7E 00 at offset 4.
  return PeriodicMessage(Hex(pattern), offset, channel, id);
}

std::vector<std::pair<uint32_t, uint32_t>> Ids(const PeriodicMessages& list) {
  std::vector<std::pair<uint32_t, uint32_t>> ids;
  for (const PeriodicMessage& item : list.Items) ids.emplace_back(item.ChannelId, item.MessageId);
  return ids;
}

TEST(PeriodicMessages, RemoveChannelTakesEveryEntryOfTheChannel) {
  PeriodicMessages list;
  list.Items = {Entry(5, 1), Entry(7, 2), Entry(5, 3), Entry(5, 4)};
  // All three channel-5 entries go, the relative order of the rest is kept, and an unknown channel
  // changes nothing.
  list.RemoveChannel(5);
  EXPECT_EQ(Ids(list), (std::vector<std::pair<uint32_t, uint32_t>>{{7, 2}}));
  list.RemoveChannel(9);
  EXPECT_EQ(Ids(list), (std::vector<std::pair<uint32_t, uint32_t>>{{7, 2}}));
  list.RemoveChannel(7);
  EXPECT_TRUE(list.Items.empty());
}

TEST(PeriodicMessages, RemoveTakesOnlyTheFirstMatchingEntry) {
  PeriodicMessages list;
  list.Items = {Entry(5, 1), Entry(5, 2, "01"), Entry(5, 2, "02")};
  // Of the two (5,2) entries only the first, with pattern 01, is removed. The second, with pattern
  // 02, stays at index 1.
  list.Remove(5, 2);
  ASSERT_EQ(Ids(list), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 1}, {5, 2}}));
  EXPECT_EQ(list.Items[1].ResponsePattern, Hex("02"));
  list.Remove(6, 1);
  list.Remove(5, 3);
  EXPECT_EQ(list.Items.size(), 2u);
}

TEST(PeriodicMessages, MatchesThePatternAtItsOffsetOnItsChannel) {
  const PeriodicMessage entry = Entry(1, 1, "7E 00", 4);
  struct Case {
    uint32_t Channel;
    const char* Data;
    bool Matches;
  };
  // The channel must match and the whole pattern must fit at the offset. Bytes before the offset
  // and any bytes after the pattern are ignored. Data cut short, like a five-byte message, or
  // empty data does not match.
  const Case cases[] = {
      {1, "00 00 07 E8 7E 00", true},
      {2, "00 00 07 E8 7E 00", false},
      {1, "00 00 07 E8 7E", false},
      {1, "00 00 07 E8 7E 00 AA", true},
      {1, "FF FF FF FF 7E 00", true},
      {1, "00 00 07 E8 7E 01", false},
      {1, "00 00 07 E8 3E 00", false},
      {1, "", false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> data = Hex(c.Data);
    EXPECT_EQ(entry.Matches(c.Channel, data), c.Matches) << c.Channel << ": " << c.Data;
  }
}

TEST(PeriodicMessages, IsPeriodicResponseLooksAtThePayloadOfEveryEntry) {
  PeriodicMessages list;
  const PassThruRxMessage reply(Hex("00 00 07 E8 7E 00"), ProtocolID::ISO15765, RxStatus::NONE, TxFlags::NONE, 0, 6);
  // An empty list matches nothing.
  EXPECT_FALSE(list.IsPeriodicResponse(1, reply));

  list.Items = {Entry(2, 1), Entry(1, 2, "50 01", 4), Entry(1, 3, "7E 00", 4)};
  // Channel 1 matches through its third entry, even though the second entry, on the same channel,
  // does not match.
  EXPECT_TRUE(list.IsPeriodicResponse(1, reply));
  EXPECT_FALSE(list.IsPeriodicResponse(3, reply));
  // The extra data behind the payload is not part of it.
  const PassThruRxMessage cut(Hex("00 00 07 E8 7E 00"), ProtocolID::ISO15765, RxStatus::NONE, TxFlags::NONE, 0, 5);
  EXPECT_FALSE(list.IsPeriodicResponse(1, cut));
}

}  // namespace
}  // namespace Velmar::J2534::DeviceTests
