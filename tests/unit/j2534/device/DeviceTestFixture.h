// Fixture of the device tests: a PassThruDevice created from a device definition that names the
// simulated library of the test's API version (the test parameter), the simulation reset for
// every test, its call log, and the texts of the errors an operation raises.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ApiParamName.h"
#include "HexBytes.h"
#include "SimLibrary.h"
#include "j2534/Exception.h"
#include "j2534/J2534DeviceException.h"
#include "j2534/MemoryStream.h"
#include "j2534/PassThruDevice.h"
#include "j2534/PassThruDeviceDefinition.h"

namespace Velmar::J2534::DeviceTests {

using TestSupport::Hex;
using TestSupport::SimApi;
using TestSupport::SimLibrary;

// The name of the simulation's default device.
inline const std::string kSimDevice = "SimJ2534";

inline std::string XmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&') {
      escaped += "&amp;";
    } else if (c == '<') {
      escaped += "&lt;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// A device definition for the library; name none leaves DeviceApiNameDesignation out.
inline PassThruDeviceDefinition Definition(const std::string& library, J2534Version version,
                                           const std::optional<std::string>& name) {
  std::string xml = "<Device><Vendor>Velmar</Vendor><Name>Simulated</Name><ConfigApplication></ConfigApplication>";
  xml += "<FunctionLibrary>" + XmlEscaped(library) + "</FunctionLibrary>";
  if (name) xml += "<DeviceApiNameDesignation>" + XmlEscaped(*name) + "</DeviceApiNameDesignation>";
  xml += "<J2534Version>" + std::to_string(static_cast<int32_t>(version)) + "</J2534Version>";
  xml += "<J2534PlatformTarget>0</J2534PlatformTarget><Protocols/></Device>";
  MemoryStream stream(TestSupport::Ascii(xml));
  return PassThruDeviceDefinition::FromXml(&stream);
}

// "Kind: message" of the error fn raises, or "no error".
inline std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.FullDescription();
  } catch (const std::exception& e) {
    return std::string("std::exception: ") + e.what();
  }
  return "no error";
}

// Runs fn on a thread of its own and waits for it at most the given time. A device whose lock
// is not re-entrant hangs inside fn; this ends the test program with a failure instead of
// leaving it hanging.
inline void RunWithin(std::chrono::milliseconds limit, const std::function<void()>& fn) {
  std::packaged_task<void()> task(fn);
  std::future<void> done = task.get_future();
  std::thread worker(std::move(task));
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "device operation did not return within %lld ms: deadlock\n",
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  worker.join();
  done.get();
}

// The J2534 status and message of the J2534DeviceException fn raises; none (and a test failure)
// when it raises nothing or something else. The status check of a failing call asks for the
// last-error text under the lock again, so fn runs within a deadline.
struct DeviceError {
  int32_t Code;
  std::string Message;
};
inline std::optional<DeviceError> DeviceErrorOf(const std::function<void()>& fn) {
  std::optional<DeviceError> error;
  std::string problem = "no J2534DeviceException";
  RunWithin(std::chrono::seconds(5), [&] {
    try {
      fn();
    } catch (const J2534DeviceException& e) {
      error = DeviceError{static_cast<int32_t>(e.ErrorCode()), e.Message()};
    } catch (const std::exception& e) {
      problem = std::string("not a J2534DeviceException: ") + e.what();
    }
  });
  if (!error) ADD_FAILURE() << problem;
  return error;
}

class DeviceTest : public ::testing::TestWithParam<SimApi> {
 protected:
  void SetUp() override { sim_ = std::make_unique<SimLibrary>(GetParam()); }
  // The device first: its library reference goes before the simulation's own.
  void TearDown() override {
    device_.reset();
    sim_.reset();
  }

  const SimLibrary& Sim() const { return *sim_; }
  bool V5() const { return GetParam() == SimApi::V0500; }
  J2534Version Version() const { return V5() ? J2534Version::v500 : J2534Version::v404; }

  // Creates the device from a definition with the given DeviceApiNameDesignation (none: the
  // element is left out) and the simulated library of the test's version.
  PassThruDevice& CreateDevice(const std::optional<std::string>& name = kSimDevice) {
    const PassThruDeviceDefinition definition = Definition(SimLibrary::Path(GetParam()), Version(), name);
    device_ = PassThruDevice::Create(&definition);
    if (!device_) throw std::runtime_error("the simulated library did not load");
    return *device_;
  }

  // Creates and opens the device by the simulation's default name; the log then starts empty.
  PassThruDevice& OpenDevice() {
    PassThruDevice& device = CreateDevice();
    if (!device.Open()) throw std::runtime_error("the simulated device did not open");
    Sim().ClearLog();
    return device;
  }

  // Opens the device and connects one channel: ISO 15765 on 04.04, CAN on 05.00 (its logical
  // channels run on a CAN channel). The log then starts empty.
  uint32_t OpenChannel() {
    PassThruDevice& device = OpenDevice();
    const uint32_t channel =
        device.Connect(V5() ? ProtocolID::CAN : ProtocolID::ISO15765, ConnectFlags::NONE, 500000);
    Sim().ClearLog();
    return channel;
  }

  PassThruDevice& Device() { return *device_; }
  std::vector<std::string> Log() const { return sim_->Log(); }
  std::vector<std::string> LogOf(std::string_view entryPoint) const { return sim_->LogOf(entryPoint); }

  // The channel ids of the recorded periodic messages, oldest first; none without a list.
  std::optional<std::vector<uint32_t>> PeriodicChannels() {
    const auto& list = device_->PeriodicMessageList();
    if (!list) return std::nullopt;
    std::vector<uint32_t> channels;
    for (const auto& item : list->Items) channels.push_back(item.ChannelId);
    return channels;
  }

  // Records a periodic message on the channel without a channel behind it: the library call
  // is skipped and hands out the id.
  void RecordPeriodic(uint32_t channel, uint32_t id) {
    Sim().Apply("force PassThruStartPeriodicMsg id=" + std::to_string(id));
    PassThruTxMessage message;
    message.ProtocolId = ProtocolID::ISO15765;
    message.Data = Hex("00 00 07 E0 3E 00");
    message.ServiceIdOffset = 4;
    device_->StartPeriodicMessage(channel, message, 1000);
  }

 private:
  std::unique_ptr<SimLibrary> sim_;
  std::unique_ptr<PassThruDevice> device_;
};

#define DEVICE_BOTH_VERSIONS(Suite)                                                         \
  INSTANTIATE_TEST_SUITE_P(Api, Suite, ::testing::Values(::TestSupport::SimApi::V0404,      \
                                                         ::TestSupport::SimApi::V0500),     \
                           ::TestSupport::ApiParamName)
#define DEVICE_ONLY_VERSION(Suite, api)                                                     \
  INSTANTIATE_TEST_SUITE_P(Api, Suite, ::testing::Values(::TestSupport::SimApi::api),       \
                           ::TestSupport::ApiParamName)

}  // namespace Velmar::J2534::DeviceTests
