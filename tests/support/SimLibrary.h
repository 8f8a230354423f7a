// The simulated J2534 library as tests use it: loads the 04.04 or 05.00 build (from the path
// the build gives) and binds its test controls (SimControl.h) to C++ calls. Code under test
// that loads the same path gets the same instance, so a test steers what that code sees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SimControl.h"
#include "VendorLibrary.h"

namespace TestSupport {

enum class SimApi { V0404, V0500 };

// Sets this process's SIM_J2534_SCENARIO (empty: removes it): the scenario the simulation
// applies whenever it is loaded or reset, and which the processes a test starts inherit. Every
// test program removes it first, so that a scenario in the caller's environment changes nothing.
void SetScenarioVariable(const std::string& value);

class SimLibrary {
 public:
  // The library path of a build, as the platform loader wants it.
  static std::string Path(SimApi api);

  // Loads the build and resets the simulation.
  explicit SimLibrary(SimApi api);

  SimApi Api() const { return api_; }
  const VendorLibrary& Library() const { return library_; }

  // The library's export as a typed function pointer (throws when it is missing).
  template <class Fn>
  Fn Function(const char* name) const {
    return library_.Function<Fn>(name);
  }

  void Reset() const;
  // Applies scenario statements; throws std::runtime_error with the simulation's message when
  // a statement fails.
  void Apply(std::string_view script) const;
  void ForceStatus(const char* entryPoint, int32_t status, uint32_t times = 1) const;
  // Queues a message on a channel; throws when the channel is not connected.
  void QueueRx(uint32_t channelId, const SimMessage& message, uint32_t delayMs = 0) const;
  void SetDevices(const std::vector<SimDevice>& devices) const;
  void SetLastError(const char* text) const;
  void SetBatteryVoltage(uint32_t millivolts) const;
  void SetResponsePendingDelay(uint32_t milliseconds) const;

  // The call log, one entry per call.
  std::vector<std::string> Log() const;
  // The log lines of one entry point ("PassThruIoctl" matches "PassThruIoctl(...").
  std::vector<std::string> LogOf(std::string_view entryPoint) const;
  void ClearLog() const;
  // The number of J2534 calls running right now.
  uint32_t CallsInProgress() const;

 private:
  SimApi api_;
  VendorLibrary library_;
  SimResetFn reset_;
  SimApplyFn apply_;
  SimGetApplyErrorFn applyError_;
  SimForceStatusFn forceStatus_;
  SimQueueRxFn queueRx_;
  SimSetDevicesFn setDevices_;
  SimSetLastErrorFn setLastError_;
  SimSetBatteryVoltageFn setBatteryVoltage_;
  SimSetResponsePendingDelayFn setResponsePendingDelay_;
  SimGetLogFn getLog_;
  SimClearLogFn clearLog_;
  SimCallsInProgressFn callsInProgress_;
};

}  // namespace TestSupport
