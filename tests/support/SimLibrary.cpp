// Binding of the simulated library's test controls.
#include "SimLibrary.h"

#include <cstdlib>
#include <stdexcept>

namespace TestSupport {

// An empty value removes the variable: through unsetenv on POSIX, and on Windows because _putenv
// deletes a variable given as NAME= with nothing after it.
void SetScenarioVariable(const std::string& value) {
#ifdef _WIN32
  _putenv(("SIM_J2534_SCENARIO=" + value).c_str());
#else
  if (value.empty()) {
    unsetenv("SIM_J2534_SCENARIO");
  } else {
    setenv("SIM_J2534_SCENARIO", value.c_str(), 1);
  }
#endif
}

std::string SimLibrary::Path(SimApi api) {
  // Both library names come from build definitions and are turned into paths by LibraryPath.
  return LibraryPath(api == SimApi::V0404 ? SIM_J2534_V404_LIBRARY : SIM_J2534_V500_LIBRARY);
}

// Each entry point is looked up by name once here, and the library is reset at the end so that
// each instance starts from its default state.
SimLibrary::SimLibrary(SimApi api)
    : api_(api),
      library_(Path(api)),
      reset_(library_.Function<SimResetFn>("SimReset")),
      apply_(library_.Function<SimApplyFn>("SimApply")),
      applyError_(library_.Function<SimGetApplyErrorFn>("SimGetApplyError")),
      forceStatus_(library_.Function<SimForceStatusFn>("SimForceStatus")),
      queueRx_(library_.Function<SimQueueRxFn>("SimQueueRx")),
      setDevices_(library_.Function<SimSetDevicesFn>("SimSetDevices")),
      setLastError_(library_.Function<SimSetLastErrorFn>("SimSetLastError")),
      setBatteryVoltage_(library_.Function<SimSetBatteryVoltageFn>("SimSetBatteryVoltage")),
      setResponsePendingDelay_(library_.Function<SimSetResponsePendingDelayFn>("SimSetResponsePendingDelay")),
      getLog_(library_.Function<SimGetLogFn>("SimGetLog")),
      clearLog_(library_.Function<SimClearLogFn>("SimClearLog")),
      callsInProgress_(library_.Function<SimCallsInProgressFn>("SimCallsInProgress")) {
  reset_();
}

void SimLibrary::Reset() const { reset_(); }

void SimLibrary::Apply(std::string_view script) const {
  // A return of 0 means the script was applied; any other value means an error text is waiting.
  if (apply_(std::string(script).c_str()) == 0) return;
  // The first call, with no buffer, gets the needed size including the terminating NUL; the second
  // call fills the buffer, and pop_back then drops that NUL.
  std::string error(applyError_(nullptr, 0), '\0');
  applyError_(error.data(), static_cast<uint32_t>(error.size()));
  error.pop_back();
  throw std::runtime_error(error);
}

void SimLibrary::ForceStatus(const char* entryPoint, int32_t status, uint32_t times) const {
  if (forceStatus_(entryPoint, status, times) != 0) throw std::runtime_error(std::string("cannot force ") + entryPoint);
}

void SimLibrary::QueueRx(uint32_t channelId, const SimMessage& message, uint32_t delayMs) const {
  if (queueRx_(channelId, &message, delayMs) != 0) throw std::runtime_error("no such channel");
}

void SimLibrary::SetDevices(const std::vector<SimDevice>& devices) const {
  if (setDevices_(devices.data(), static_cast<uint32_t>(devices.size())) != 0) throw std::runtime_error("bad device list");
}

void SimLibrary::SetLastError(const char* text) const { setLastError_(text); }
void SimLibrary::SetBatteryVoltage(uint32_t millivolts) const { setBatteryVoltage_(millivolts); }
void SimLibrary::SetResponsePendingDelay(uint32_t milliseconds) const { setResponsePendingDelay_(milliseconds); }

std::vector<std::string> SimLibrary::Log() const {
  // Same two-call pattern as Apply: get the size, fill the buffer, drop the terminator.
  std::string text(getLog_(nullptr, 0), '\0');
  getLog_(text.data(), static_cast<uint32_t>(text.size()));
  text.pop_back();
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last newline is not returned as a line.
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> SimLibrary::LogOf(std::string_view entryPoint) const {
  std::vector<std::string> lines;
  // The name must be followed by an opening parenthesis, so it does not match a longer name that
  // begins with it.
  const std::string prefix = std::string(entryPoint) + "(";
  for (std::string& line : Log()) {
    if (line.starts_with(prefix)) lines.push_back(std::move(line));
  }
  return lines;
}

void SimLibrary::ClearLog() const { clearLog_(); }

uint32_t SimLibrary::CallsInProgress() const { return callsInProgress_(); }

}  // namespace TestSupport
