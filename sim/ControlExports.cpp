// The test control exports (SimControl.h), the same in both builds. Like the J2534 entry points
// they let no exception leave the library.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "EntryCall.h"
#include "Scenario.h"
#include "SimControl.h"
#include "Simulation.h"

#ifdef _WIN32
// extern "C" keeps the names unmangled, and the export attribute makes them visible to callers
// loading the library.
#define SIM_CONTROL_EXPORT extern "C" __declspec(dllexport)
#else
#define SIM_CONTROL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using Sim::Simulation;

// SimApply writes and SimGetApplyError reads the error text, possibly on different threads, so
// both lock this mutex.
std::mutex g_applyErrorMutex;
std::string g_applyError;  // the message of the last failed SimApply

// Copies a text into a caller's buffer, cut to size; returns the size the whole text needs.
uint32_t CopyOut(const std::string& text, char* buffer, uint32_t size) {
  // A null buffer or zero size writes nothing and only reports the needed size, so callers can ask
  // for the size first.
  if (buffer != nullptr && size > 0) {
    // Example: text "abc" with size 3 copies "ab" plus a terminator and returns 4, which exceeds
    // size and so signals the cut.
    const size_t length = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
  }
  // The extra 1 counts the terminating zero byte.
  return static_cast<uint32_t>(text.size() + 1);
}

// Runs the body and turns any exception into the given failure value; noexcept stops anything
// crossing the C boundary.
template <class Body>
auto Guard(Body&& body, decltype(body()) failed) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

}  // namespace

SIM_CONTROL_EXPORT void SimReset(void) {
  // Guard needs a value type, so void bodies return a dummy 0.
  Guard([] { Simulation::Instance().Reset(); return 0; }, 0);
}

SIM_CONTROL_EXPORT int32_t SimApply(const char* script) {
  return Guard(
      [&]() -> int32_t {
        int failed = 0;
        // A null script is applied as an empty one; the error text replaces the previous one even
        // when it is empty.
        std::string error = Sim::Scenario::Apply(Simulation::Instance(), script ? script : "", failed);
        std::lock_guard lock(g_applyErrorMutex);
        g_applyError = std::move(error);
        return failed;
      },
      -1);
}

SIM_CONTROL_EXPORT uint32_t SimGetApplyError(char* buffer, uint32_t size) {
  return Guard([&] {
    std::lock_guard lock(g_applyErrorMutex);
    return CopyOut(g_applyError, buffer, size);
  }, 0u);
}

SIM_CONTROL_EXPORT int32_t SimForceStatus(const char* entryPoint, int32_t status, uint32_t times) {
  return Guard(
      [&]() -> int32_t {
        // Names that are not entry points are refused before any outcome is queued.
        if (entryPoint == nullptr || !Sim::IsEntryPoint(entryPoint)) return -1;
        Sim::ForcedOutcome outcome;
        outcome.EntryPoint = entryPoint;
        outcome.Status = status;
        outcome.Times = times;
        Simulation::Instance().Forced().Add(std::move(outcome));
        return 0;
      },
      -1);
}

SIM_CONTROL_EXPORT int32_t SimQueueRx(uint32_t channelId, const SimMessage* message, uint32_t delayMs) {
  return Guard(
      [&]() -> int32_t {
        // A message with data bytes must carry a data pointer; an empty one may have none.
        if (message == nullptr || (message->DataSize > 0 && message->Data == nullptr)) return -1;
        Sim::Message queued;
        queued.ProtocolId = message->ProtocolID;
        queued.RxStatus = message->RxStatus;
        queued.TxFlags = message->TxFlags;
        queued.Timestamp = message->Timestamp;
        if (message->DataSize > 0) queued.Data.assign(message->Data, message->Data + message->DataSize);
        // SIM_EXTRA_DATA_NONE sets the extra-data index to DataSize, just past the data.
        queued.ExtraDataIndex =
            message->ExtraDataIndex == SIM_EXTRA_DATA_NONE ? message->DataSize : message->ExtraDataIndex;
        // The given timestamp is still copied; the stamp flag lets QueueRx replace it at delivery.
        const bool stamp = message->Timestamp == SIM_TIMESTAMP_AT_DELIVERY;
        return Simulation::Instance().QueueRx(channelId, std::move(queued), delayMs, stamp) ? 0 : -1;
      },
      -1);
}

SIM_CONTROL_EXPORT int32_t SimSetDevices(const SimDevice* devices, uint32_t count) {
  return Guard(
      [&]() -> int32_t {
        // A zero count with a null list is accepted and installs an empty device list.
        if (count > 0 && devices == nullptr) return -1;
        std::vector<Sim::VirtualDevice> list;
        for (uint32_t i = 0; i < count; ++i) {
          const SimDevice& d = devices[i];
          // One unnamed device rejects the whole list, and since SetDevices runs only after the
          // loop, the devices in use stay unchanged.
          if (d.Name == nullptr) return -1;
          list.push_back({d.Name, d.DeviceAvailable, d.DeviceDLLFWStatus, d.DeviceConnectMedia, d.DeviceConnectSpeed,
                          d.DeviceSignalQuality, d.DeviceSignalStrength});
        }
        Simulation::Instance().SetDevices(std::move(list));
        return 0;
      },
      -1);
}

SIM_CONTROL_EXPORT void SimSetLastError(const char* text) {
  Guard([&] { Simulation::Instance().SetLastError(text ? text : ""); return 0; }, 0);
}

SIM_CONTROL_EXPORT void SimSetBatteryVoltage(uint32_t millivolts) {
  Guard([&] { Simulation::Instance().SetBatteryVoltage(millivolts); return 0; }, 0);
}

SIM_CONTROL_EXPORT void SimSetResponsePendingDelay(uint32_t milliseconds) {
  Guard([&] {
    // Only the pending delay changes; the ECU's other settings are kept.
    Simulation::Instance().ConfigureEcu([milliseconds](Sim::EcuSettings& s) { s.PendingDelayMs = milliseconds; });
    return 0;
  }, 0);
}

SIM_CONTROL_EXPORT uint32_t SimGetLog(char* buffer, uint32_t size) {
  // The log text is rebuilt on every call, so a size query and the following copy can differ if
  // calls log in between.
  return Guard([&] { return CopyOut(Simulation::Instance().Log().Text(), buffer, size); }, 0u);
}

SIM_CONTROL_EXPORT void SimClearLog(void) {
  Guard([] { Simulation::Instance().Log().Clear(); return 0; }, 0);
}

// Not wrapped in Guard; it only reads an atomic counter.
SIM_CONTROL_EXPORT uint32_t SimCallsInProgress(void) { return Sim::CallInProgress::Active(); }
