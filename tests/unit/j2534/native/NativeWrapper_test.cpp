// Binding real J2534 libraries: the test libraries export a full 04.04 set, a full 05.00 set, or
// sets with exports left out. Their entry points record each call, so every slot is shown to
// reach its own export with its arguments in order and the calling convention intact.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "NativeTestBlocks.h"
#include "TemporaryFolder.h"
#include "TestLibraryPath.h"
#include "j2534/Exception.h"
#include "j2534/native/NativeWrapper.h"
#include "platform/AnsiText.h"

namespace Velmar::J2534::Native {
namespace {

using namespace Testing;
using Platform::LibraryImports;

const std::string kV404 = TestSupport::LibraryPath(J2534_EXPORTS_V404_PATH);
const std::string kV500 = TestSupport::LibraryPath(J2534_EXPORTS_V500_PATH);
const std::string kV404NoIoctl = TestSupport::LibraryPath(J2534_EXPORTS_V404_NO_IOCTL_PATH);
const std::string kV500NoScanNoIoctl = TestSupport::LibraryPath(J2534_EXPORTS_V500_NO_SCAN_NO_IOCTL_PATH);

// The test libraries' own exports.
using FixtureLastCallFunc = uint32_t(VELMAR_STDCALL*)(char* name, uint32_t* words);
using FixtureWatchUnloadFunc = void(VELMAR_STDCALL*)(uint32_t* counter);

struct Call {
  std::string name;
  std::vector<uint32_t> words;
};

Call LastCall(const NativeWrapper& wrapper) {
  char name[32] = {};
  uint32_t words[8] = {};
  const uint32_t count = wrapper.BindExport<FixtureLastCallFunc>("FixtureLastCall")(name, words);
  return {name, std::vector<uint32_t>(words, words + count)};
}

uint32_t W(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

struct SlotCall {
  const char* exportName;
  std::function<J2534ErrorCode()> call;
  std::vector<uint32_t> words;
  int32_t status;
};

void ExpectCalls(const NativeWrapper& wrapper, const std::vector<SlotCall>& calls) {
  for (const SlotCall& c : calls) {
    EXPECT_EQ(static_cast<int32_t>(c.call()), c.status) << c.exportName;
    const Call recorded = LastCall(wrapper);
    EXPECT_EQ(recorded.name, c.exportName);
    EXPECT_EQ(recorded.words, c.words) << c.exportName;
  }
}

// Counts unloads of a library through a second handle of the test's own: the library leaves
// memory only when every handle, the wrapper's included, has been freed.
class UnloadWatch {
 public:
  explicit UnloadWatch(const std::string& path) : handle_(LibraryImports::LoadLibraryA(path)) {
    unloads = 0;
    auto watch = reinterpret_cast<FixtureWatchUnloadFunc>(LibraryImports::GetProcAddress(handle_, "FixtureWatchUnload"));
    watch(&unloads);
  }
  // Frees the watch's own handle; returns the unloads seen then.
  uint32_t Release() {
    LibraryImports::FreeLibrary(handle_);
    return unloads;
  }
  // Static storage: the counter outlives any library that is unloaded at exit.
  static inline uint32_t unloads = 0;

 private:
  Platform::LibraryHandle handle_;
};

TEST(NativeWrapper, UnsupportedVersionsAreRefused) {
  for (int32_t version : {2, -1, INT32_MIN}) {
    ExpectError<Exception>([&] { NativeWrapper::Load(static_cast<J2534Version>(version), kV404); },
                           "An unsupported J2534 verssion of " + std::to_string(version) + " was specified");
  }
  // Checked before the path is looked at: a path that cannot load gives the same error.
  ExpectError<Exception>([&] { NativeWrapper::Load(static_cast<J2534Version>(2), ""); },
                         "An unsupported J2534 verssion of 2 was specified");
}

TEST(NativeWrapper, LibraryThatDoesNotLoadGivesNone) {
  const std::string directory = kV404.substr(0, kV404.find_last_of("/\\"));
  for (const std::string& path : {std::string(), kV404 + ".missing", directory}) {
    for (J2534Version version : {J2534Version::v404, J2534Version::v500}) {
      EXPECT_EQ(NativeWrapper::Load(version, path), nullptr) << path;
    }
  }
}

TEST(NativeWrapper, Version404BindsItsSetAndTheCommonSet) {
  const auto wrapper = NativeWrapper::Load(J2534Version::v404, kV404);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_NE(wrapper->ModuleHandle(), 0u);
  EXPECT_EQ(wrapper->Version(), J2534Version::v404);
  // Nothing of the 05.00 set is looked up or filled.
  EXPECT_EQ(wrapper->PassThruScanForDevicesv500, nullptr);
  EXPECT_EQ(wrapper->PassThruGetNextDevicev500, nullptr);
  EXPECT_EQ(wrapper->PassThruConnectv500, nullptr);
  EXPECT_EQ(wrapper->PassThruQueueMsgsv500, nullptr);
  EXPECT_EQ(wrapper->PassThruStartMsgFilterv500, nullptr);
  EXPECT_EQ(wrapper->PassThruLogicalConnectv500, nullptr);
  EXPECT_EQ(wrapper->PassThruLogicalDisconnectv500, nullptr);
  EXPECT_EQ(wrapper->PassThruSelectv500, nullptr);

  const NativeWrapper& w = *wrapper;
  uint32_t id = 0;
  uint32_t count = 3;
  const char name[] = "VCI";
  const Address a = 0x10000, b = 0x20000, c = 0x30000;
  std::vector<SlotCall> calls = {
      {"PassThruOpen", [&] { return w.PassThruOpen(name, &id); }, {W(name), W(&id)}, 101},
      {"PassThruClose", [&] { return w.PassThruClose(11); }, {11}, 102},
      {"PassThruDisconnect", [&] { return w.PassThruDisconnect(12); }, {12}, 103},
      {"PassThruReadMsgs", [&] { return w.PassThruReadMsgs(13, a, &count, 50); }, {13, a, W(&count), 50}, 104},
      {"PassThruStartPeriodicMsg", [&] { return w.PassThruStartPeriodicMsg(14, a, &id, 100); }, {14, a, W(&id), 100}, 105},
      {"PassThruStopPeriodicMsg", [&] { return w.PassThruStopPeriodicMsg(15, 16); }, {15, 16}, 106},
      {"PassThruStopMsgFilter", [&] { return w.PassThruStopMsgFilter(17, 18); }, {17, 18}, 107},
      {"PassThruReadVersion", [&] { return w.PassThruReadVersion(19, a, b, c); }, {19, a, b, c}, 108},
      {"PassThruGetLastError", [&] { return w.PassThruGetLastError(a); }, {a}, 109},
      {"PassThruIoctl", [&] { return w.PassThruIoctl(20, 2, a, 0); }, {20, 2, a, 0}, 110},
      {"PassThruConnect", [&] { return w.PassThruConnectv404(21, 6, 0x800, 500000, &id); },
       {21, 6, 0x800, 500000, W(&id)}, 111},
      {"PassThruWriteMsgs", [&] { return w.PassThruWriteMsgsv404(22, a, &count, 1000); }, {22, a, W(&count), 1000}, 112},
      {"PassThruStartMsgFilter", [&] { return w.PassThruStartMsgFilterv404(23, 3, a, b, c, &id); },
       {23, 3, a, b, c, W(&id)}, 113},
  };
  ExpectCalls(w, calls);
  EXPECT_EQ(id, 0x4041u);  // written by PassThruConnect through the caller's variable
}

TEST(NativeWrapper, Version500BindsItsSetWithoutWriteMsgs) {
  // The 05.00 test library has no PassThruWriteMsgs at all.
  const auto wrapper = NativeWrapper::Load(J2534Version::v500, kV500);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->Version(), J2534Version::v500);
  EXPECT_EQ(wrapper->PassThruConnectv404, nullptr);
  EXPECT_EQ(wrapper->PassThruWriteMsgsv404, nullptr);
  EXPECT_EQ(wrapper->PassThruStartMsgFilterv404, nullptr);
  EXPECT_NE(wrapper->PassThruIoctl, nullptr);

  const NativeWrapper& w = *wrapper;
  uint32_t id = 0;
  uint32_t count = 1;
  const Address a = 0x10000, b = 0x20000;
  NativeResourceStructv5 pins(2);
  pins.Allocate(false);
  const std::array<uint32_t, 2> resources = {6, 14};
  const NativeResourceStructv5::Struct resource = pins.ToStruct(1, resources);
  const uint32_t list = Word(pins.ListPointer());
  std::vector<SlotCall> calls = {
      {"PassThruOpen", [&] { return w.PassThruOpen(nullptr, &id); }, {0, W(&id)}, 101},
      {"PassThruScanForDevices", [&] { return w.PassThruScanForDevicesv500(&count); }, {W(&count)}, 114},
      {"PassThruGetNextDevice", [&] { return w.PassThruGetNextDevicev500(a); }, {a}, 115},
      {"PassThruConnect", [&] { return w.PassThruConnectv500(31, 0x200, 0, 500000, resource, &id); },
       {31, 0x200, 0, 500000, 1, 2, list, W(&id)}, 116},
      {"PassThruQueueMsgs", [&] { return w.PassThruQueueMsgsv500(32, a, &count); }, {32, a, W(&count)}, 117},
      {"PassThruStartMsgFilter", [&] { return w.PassThruStartMsgFilterv500(33, 1, a, b, &id); },
       {33, 1, a, b, W(&id)}, 118},
      {"PassThruLogicalConnect", [&] { return w.PassThruLogicalConnectv500(34, 0x200, 0, a, &id); },
       {34, 0x200, 0, a, W(&id)}, 119},
      {"PassThruLogicalDisconnect", [&] { return w.PassThruLogicalDisconnectv500(35); }, {35}, 120},
      {"PassThruSelect", [&] { return w.PassThruSelectv500(a, 1, 250); }, {a, 1, 250}, 121},
      {"PassThruIoctl", [&] { return w.PassThruIoctl(36, 3, a, b); }, {36, 3, a, b}, 110},
  };
  ExpectCalls(w, calls);
  // The 05.00 PassThruConnect took the structure by value and followed its list pointer.
  w.PassThruConnectv500(31, 0x200, 0, 500000, resource, &id);
  EXPECT_EQ(id, 0x5000u + 6);
}

TEST(NativeWrapper, TheVersionNotTheLibraryChoosesTheSet) {
  // A 05.00 library bound as 04.04 has "PassThruConnect" (in its 05.00 form) but no
  // "PassThruWriteMsgs"; a 04.04 library bound as 05.00 fails on the first 05.00 name.
  ExpectError<Exception>([] { NativeWrapper::Load(J2534Version::v404, kV500); },
                         "The required J2534 function PassThruWriteMsgs is missing. This device is not J2534 compliant.");
  ExpectError<Exception>(
      [] { NativeWrapper::Load(J2534Version::v500, kV404); },
      "The required J2534 function PassThruScanForDevices is missing. This device is not J2534 compliant.");
}

TEST(NativeWrapper, FirstMissingExportStopsTheBindingAndUnloads) {
  struct Case {
    J2534Version version;
    const std::string& path;
    const char* missing;
  };
  const Case cases[] = {
      {J2534Version::v404, kV404NoIoctl, "PassThruIoctl"},
      // Lacks PassThruScanForDevices and PassThruIoctl: the version's own set is bound first.
      {J2534Version::v500, kV500NoScanNoIoctl, "PassThruScanForDevices"},
  };
  for (const Case& c : cases) {
    UnloadWatch watch(c.path);
    ExpectError<Exception>([&] { NativeWrapper::Load(c.version, c.path); },
                           std::string("The required J2534 function ") + c.missing +
                               " is missing. This device is not J2534 compliant.");
    EXPECT_EQ(UnloadWatch::unloads, 0u);
    EXPECT_EQ(watch.Release(), 1u) << c.missing << ": the failed load kept the library";
  }
}

TEST(NativeWrapper, UnloadFreesTheLibraryOnce) {
  auto wrapper = NativeWrapper::Load(J2534Version::v404, kV404);
  ASSERT_NE(wrapper, nullptr);
  UnloadWatch watch(kV404);
  wrapper->Unload();
  EXPECT_EQ(wrapper->ModuleHandle(), 0u);
  EXPECT_NE(wrapper->PassThruOpen, nullptr);  // slots stay as they were
  wrapper->Unload();
  wrapper.reset();
  // A second free by the wrapper would have unloaded the library under the watch's handle.
  EXPECT_EQ(UnloadWatch::unloads, 0u);
  EXPECT_EQ(watch.Release(), 1u);
}

TEST(NativeWrapper, DestroyingAWrapperFreesItsLibrary) {
  auto wrapper = NativeWrapper::Load(J2534Version::v500, kV500);
  ASSERT_NE(wrapper, nullptr);
  UnloadWatch watch(kV500);
  wrapper.reset();
  EXPECT_EQ(watch.Release(), 1u);
}

TEST(NativeWrapper, BindExport) {
  const auto wrapper = NativeWrapper::Load(J2534Version::v404, kV404);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_NE(wrapper->BindExport<FixtureLastCallFunc>("FixtureLastCall"), nullptr);
  ExpectError<Exception>([&] { wrapper->BindExport<PassThruQueueMsgsv500Func>("PassThruQueueMsgs"); },
                         "The required J2534 function PassThruQueueMsgs is missing. This device is not J2534 compliant.");
  wrapper->Unload();
  ExpectError<Exception>([&] { wrapper->BindExport<PassThruOpenFunc>("PassThruOpen"); },
                         "The required J2534 function PassThruOpen is missing. This device is not J2534 compliant.");
}

TEST(NativeWrapper, LibraryPathGoesToTheLoaderInTheAnsiCodePage) {
  // A file name with a character outside the code page: the loader is asked for its ANSI form
  // (best fit on Windows, unchanged UTF-8 elsewhere), and the load raises nothing.
  const std::string unicodeName = "j2534 \xCE\xA9.lib";
  const std::string ansiName = Platform::FromAnsi(Platform::ToAnsi(unicodeName));
  const auto toPath = [](const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); };
  // A folder of this run's own: the plain and the memcheck runs of this program may overlap.
  const TestSupport::TemporaryFolder folder("native-tests");
  std::filesystem::copy_file(kV404, folder.Path() / toPath(ansiName));

  const auto u8 = (folder.Path() / toPath(unicodeName)).u8string();
  const auto wrapper = NativeWrapper::Load(J2534Version::v404, std::string(u8.begin(), u8.end()));
  EXPECT_NE(wrapper, nullptr);
  if (wrapper) wrapper->Unload();
}

}  // namespace
}  // namespace Velmar::J2534::Native
