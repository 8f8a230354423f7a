// The simulated pass-thru device with its vehicle: the virtual devices, the open devices and
// their channels, a clock of scheduled bus events (ECU replies, periodic messages, delayed test
// messages) and the test controls. Every J2534 entry point of both builds ends up in one
// operation here; the entry points only translate native structures.
//
// Time runs on the steady clock. Scheduled events are carried out by whichever call comes next
// (or by a read or select that is waiting for them), each at its own due time, so a periodic
// message repeats at its interval and is stamped with that time although no thread of the
// library's own runs: a library that the caller unloads while periodic messages run leaves no
// thread behind in unloaded code.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ApiVersion.h"
#include "CallLog.h"
#include "Channel.h"
#include "ForcedOutcome.h"
#include "J2534Status.h"
#include "Message.h"
#include "VirtualDevice.h"
#include "VirtualEcu.h"

namespace Sim {

// The J1962 connector and pins of a 05.00 connect or pin-voltage read (RESOURCE_STRUCT).
struct Resources {
  uint32_t Connector = 0;
  std::vector<uint32_t> Pins;
};

class Simulation {
 public:
  using Clock = std::chrono::steady_clock;
  // How many data bytes the caller's receive slot n holds; none when it has no buffer.
  using SlotCapacity = std::function<std::optional<uint32_t>(size_t slot)>;
  using ConfigPairs = std::vector<std::pair<uint32_t, uint32_t>>;

  static constexpr uint32_t kDefaultBatteryMillivolts = 12600;
  static constexpr const char* kDefaultDeviceName = "SimJ2534";
  static constexpr const char* kScenarioVariable = "SIM_J2534_SCENARIO";

  // The one simulation of the loaded library, in the version of its build.
  static Simulation& Instance();

  explicit Simulation(ApiVersion version);
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  ApiVersion Version() const { return version_; }
  CallLog& Log() { return log_; }
  ForcedOutcomes& Forced() { return forced_; }

  // Test controls.
  void Reset();
  void SetDevices(std::vector<VirtualDevice> devices);
  void AddDevice(VirtualDevice device);
  void SetLastError(std::string text);
  void SetBatteryVoltage(uint32_t millivolts);
  void SetVersionTexts(const std::array<std::optional<std::string>, 3>& texts);
  void ConfigureEcu(const std::function<void(EcuSettings&)>& change);
  // Puts a message into a channel's receive queue (past its filters), now or after delayMs.
  bool QueueRx(uint32_t channelId, Message message, uint32_t delayMs, bool stampAtDelivery);

  // J2534 operations. A failure leaves its reason as the last-error text.
  Status Open(const std::optional<std::string>& deviceName, uint32_t& deviceId);
  Status Close(uint32_t deviceId);
  Status Connect(uint32_t deviceId, uint32_t protocol, uint32_t flags, uint32_t baudRate,
                 const std::optional<Resources>& resources, uint32_t& channelId);
  Status Disconnect(uint32_t channelId);
  Status LogicalConnect(uint32_t physicalId, uint32_t protocol, uint32_t flags, const LogicalDescriptor& descriptor,
                        uint32_t& channelId);
  Status LogicalDisconnect(uint32_t channelId);
  Status ReadMessages(uint32_t channelId, uint32_t wanted, uint32_t timeoutMs, const SlotCapacity& capacity,
                      std::vector<Message>& received);
  Status WriteMessages(uint32_t channelId, std::span<const Message> messages, uint32_t& sent);
  Status StartPeriodic(uint32_t channelId, const Message& message, uint32_t intervalMs, uint32_t& periodicId);
  Status StopPeriodic(uint32_t channelId, uint32_t periodicId);
  Status StartFilter(uint32_t channelId, uint32_t type, const Message& mask, const Message& pattern,
                     const Message* flowControl, uint32_t& filterId);
  Status StopFilter(uint32_t channelId, uint32_t filterId);
  Status ReadVersion(uint32_t deviceId, std::array<std::string, 3>& texts);
  std::string LastError();
  Status ScanForDevices(uint32_t& count);
  Status GetNextDevice(VirtualDevice& device);
  // Rewrites the list with the ready channels first; `ready` is how many are ready.
  Status Select(std::vector<uint32_t>& channels, uint32_t threshold, uint32_t timeoutMs, uint32_t& ready);

  // I/O controls.
  Status GetConfig(uint32_t channelId, ConfigPairs& parameters);
  Status SetConfig(uint32_t channelId, const ConfigPairs& parameters);
  Status ReadVoltage(uint32_t deviceId, const std::optional<Resources>& pin, uint32_t& millivolts);
  Status FiveBaudInit(uint32_t channelId, uint8_t address, std::array<uint8_t, 2>& keyBytes);
  Status FastInit(uint32_t channelId, const Message& request, Message& response);
  Status ClearTxBuffer(uint32_t channelId);
  Status ClearRxBuffer(uint32_t channelId);
  Status ClearPeriodicMessages(uint32_t channelId);
  Status ClearMessageFilters(uint32_t channelId);
  Status ChangeFunctionalTable(uint32_t channelId, uint32_t ioctl, std::span<const uint8_t> addresses);

 private:
  struct Event {
    Clock::time_point Due;
    uint64_t Sequence = 0;
    std::function<void(Clock::time_point)> Fire;
  };

  using Lock = std::unique_lock<std::mutex>;

  void ResetLocked();
  void ApplyEnvironmentScenario();
  Status Fail(Status status, std::string text);
  uint32_t Stamp(Clock::time_point at) const;

  Channel* FindChannel(uint32_t channelId);
  Status FindChannelOrFail(uint32_t channelId, Channel*& channel, const char* operation);
  // Runs action(channel, now) on a connected channel, under the lock, after the due events.
  template <class Action>
  Status OnChannel(uint32_t channelId, const char* operation, Action&& action);
  Status AddFilter(Channel& channel, uint32_t type, const Message& mask, const Message& pattern,
                   const Message* flowControl, uint32_t& filterId);
  Status ChangeFunctionalTable(Channel& channel, uint32_t ioctl, std::span<const uint8_t> addresses);
  bool IsOpen(uint32_t deviceId) const;
  void RemoveChannel(uint32_t channelId);

  void Schedule(Clock::time_point due, std::function<void(Clock::time_point)> fire);
  void Advance(Clock::time_point now);
  // Waits for a change, the next event or the deadline, whichever comes first, then advances.
  void WaitUntil(Lock& lock, Clock::time_point deadline);

  Status CheckTxMessage(const Channel& channel, const Message& message, std::string& why) const;
  void Transmit(Channel& channel, const Message& message, Clock::time_point at);
  void DeliverFromBus(uint32_t busId, ProtocolKind kind, Message message, Clock::time_point at);
  void DeliverTo(Channel& channel, Message message);
  void SchedulePeriodic(uint32_t channelId, uint32_t periodicId, Clock::time_point due);

  const ApiVersion version_;
  CallLog log_;
  ForcedOutcomes forced_;

  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point epoch_;
  Clock::time_point advanceNow_;
  uint64_t generation_ = 0;
  uint64_t eventSequence_ = 0;
  std::vector<Event> events_;

  std::vector<VirtualDevice> devices_;
  std::optional<std::vector<VirtualDevice>> scan_;
  size_t scanCursor_ = 0;
  std::map<uint32_t, std::string> openDevices_;
  std::map<uint32_t, std::unique_ptr<Channel>> channels_;
  uint32_t nextDeviceId_ = 1;
  uint32_t nextChannelId_ = 1;
  uint32_t nextFilterId_ = 1;
  uint32_t nextPeriodicId_ = 1;

  std::string lastError_;
  std::string environmentError_;
  uint32_t batteryMillivolts_ = kDefaultBatteryMillivolts;
  std::array<std::string, 3> versionTexts_;
  EcuSettings ecuSettings_;
  VirtualEcu ecu_{ecuSettings_};
};

}  // namespace Sim
