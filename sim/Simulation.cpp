// The simulated device: devices, channels, the bus with its ECU, scheduled events and the
// J2534 operations with the statuses a pass-thru device gives.
#include "Simulation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "Scenario.h"
#include "SimJ2534.h"

namespace Sim {
namespace {

namespace P = SimJ2534::Protocol;
namespace RxFlag = SimJ2534::RxFlag;
namespace TxFlag = SimJ2534::TxFlag;
using std::chrono::milliseconds;

// Connect refuses any flag bit outside these four with ERR_FLAG_NOT_SUPPORTED; for example, flags
// 0x100 | 0x2 leave 0x2 outside the set and are refused.
constexpr uint32_t kKnownConnectFlags = SimJ2534::ConnectFlag::CAN_29BIT_ID |
                                        SimJ2534::ConnectFlag::CHECKSUM_DISABLED |
                                        SimJ2534::ConnectFlag::CAN_ID_BOTH | SimJ2534::ConnectFlag::K_LINE_ONLY;
// The only TxFlags bits a logical channel descriptor may carry in LocalTxFlags or RemoteTxFlags.
// LogicalConnect refuses any other bit in either field with ERR_INVALID_CHANNEL_DESCRIPTOR.
constexpr uint32_t kDescriptorTxFlags = TxFlag::ISO15765_FRAME_PAD | TxFlag::ISO15765_ADDR_TYPE | TxFlag::CAN_29BIT_ID;
// Counts only the non-logical channels of one device. Connect refuses the ninth with
// ERR_EXCEEDED_LIMIT.
constexpr size_t kMaxPhysicalChannels = 8;
// Counts the logical channels on one physical CAN channel. LogicalConnect refuses the eleventh.
constexpr size_t kMaxLogicalChannels = 10;
// Upper bound on the mask and pattern size of a filter. Both must also be non-empty and of equal
// size.
constexpr size_t kMaxFilterBytes = 12;
// Payload bound after the CAN id bytes. With a 4-byte id, a written ISO 15765 message holds 5 to
// 4099 bytes; with a 5-byte extended-address id, it holds 6 to 4100.
constexpr size_t kMaxIsoTpPayload = 4095;
// Line protocols (J1850, ISO 9141/14230, SCI) accept 1 byte up to the 04.04 in-structure data
// size.
constexpr size_t kMaxLineMessage = SimJ2534::kMaxDataSizeV0404;
// ReadVoltage reports the battery voltage only for this pin; every other valid pin reads 0 mV.
constexpr uint32_t kBatteryPin = 16;
// Number of missed periods a periodic message may lag before SchedulePeriodic drops the backlog
// and restarts from the current time.
constexpr int kCatchUpIntervals = 1000;

// Formats one unsigned value into a status text; snprintf cuts anything beyond 159 characters.
std::string Text(const char* format, uint32_t value) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(value));
  return buffer;
}

// On 04.04, ISO 15765 (6) and the pin-switched 0x8004/0x8005 connect directly. On 05.00, only 1 to
// 5 and 7 connect, and ISO 15765 is reached through LogicalConnect on a CAN channel.
bool Connectable(ApiVersion version, uint32_t protocol) {
  if (version == ApiVersion::V0404) return (protocol >= 1 && protocol <= 10) || protocol == P::CAN_PS || protocol == P::ISO15765_PS;
  return (protocol >= 1 && protocol <= 5) || protocol == P::SCI_A_ENGINE;
}

// The J1962 pins a 05.00 protocol may be connected on; SCI variants are told apart by order.
bool ValidPins(uint32_t protocol, std::vector<uint32_t> pins) {
  using Pins = std::vector<uint32_t>;
  // SCI pin lists are compared in the given order, so {7, 6} is accepted while {6, 7} is refused.
  if (protocol == P::SCI_A_ENGINE) {
    for (const Pins& allowed : {Pins{7, 6}, Pins{14, 7}, Pins{7, 12}, Pins{15, 9}}) {
      if (pins == allowed) return true;
    }
    return false;
  }
  // The other protocols are compared after sorting, so order does not matter; {15, 7} becomes {7,
  // 15} and suits ISO 9141. The vector is a copy, so the caller's list keeps its order.
  std::sort(pins.begin(), pins.end());
  std::vector<Pins> allowed;
  switch (protocol) {
    case P::J1850VPW: allowed = {{2}}; break;
    case P::J1850PWM: allowed = {{2, 10}}; break;
    case P::ISO9141:
    case P::ISO14230: allowed = {{7, 15}, {7}}; break;
    case P::CAN: allowed = {{6, 14}, {3, 11}, {12, 13}}; break;
    // Any protocol without a case keeps an empty allowed list, so no pin set suits it.
    default: break;
  }
  return std::find(allowed.begin(), allowed.end(), pins) != allowed.end();
}

// An ISO 15765 message begins with a 4-byte CAN id, or 5 bytes when TxFlags asks for extended
// addressing.
size_t IdLength(const Message& message) { return (message.TxFlags & TxFlag::ISO15765_ADDR_TYPE) ? 5 : 4; }

// A received ISO 15765 message that needed more than one frame, announced by a first-frame
// indication.
bool IsSegmented(const Message& message) {
  // Reads the addressing from RxStatus, not TxFlags, since it judges received messages.
  const size_t header = (message.RxStatus & RxFlag::ISO15765_ADDR_TYPE) ? 5 : 4;
  // A single frame carries 7 payload bytes after a 4-byte id, or 6 after a 5-byte id. Either way,
  // more than 11 bytes counts as segmented.
  return message.Data.size() > header + (header == 5 ? 6 : 7);
}

// The statements themselves, or the content of the file after an '@'. A file that opens but cannot
// be read (a folder, on POSIX systems) is an error as much as one that does not open: the stream
// then stops with its bad bit set.
std::string ReadScenarioText(const char* value) {
  // Without a leading '@', the variable's value itself is the script.
  if (value[0] != '@') return value;
  std::ifstream file(value + 1, std::ios::binary);
  std::string text;
  char chunk[4096];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) text.append(chunk, static_cast<size_t>(file.gcount()));
  // Checked only after the read loop, because a stream that never opened simply reads nothing and
  // would otherwise yield an empty script.
  if (!file.is_open() || file.bad()) throw std::runtime_error(std::string("cannot read the scenario file ") + (value + 1));
  return text;
}

}  // namespace

// The function-local static is built once, on the first call, with the API version of this build.
// Every entry point and test control of the loaded library shares it.
Simulation& Simulation::Instance() {
  static Simulation instance(BuildApiVersion());
  return instance;
}

// The lock is released before the scenario runs because the public controls the statements can
// use, such as SetDevices, take mutex_ themselves.
Simulation::Simulation(ApiVersion version) : version_(version) {
  Lock lock(mutex_);
  ResetLocked();
  lock.unlock();
  ApplyEnvironmentScenario();
}

// Beyond what the constructor does, this empties and re-enables the call log and drops forced
// outcomes. The environment scenario is applied last, so it sees the default state.
void Simulation::Reset() {
  Lock lock(mutex_);
  ResetLocked();
  lock.unlock();
  log_.Clear();
  log_.SetOn(true);
  forced_.Clear();
  ApplyEnvironmentScenario();
}

// The caller holds mutex_. Raising generation_ and notifying lets a ReadMessages or Select that is
// waiting detect the reset and fail instead of touching destroyed channels. Timestamps restart at
// 0 because epoch_ moves, and all ids restart at 1.
void Simulation::ResetLocked() {
  epoch_ = Clock::now();
  generation_++;
  events_.clear();
  devices_ = {VirtualDevice{kDefaultDeviceName}};
  scan_.reset();
  scanCursor_ = 0;
  openDevices_.clear();
  channels_.clear();
  nextDeviceId_ = nextChannelId_ = nextFilterId_ = nextPeriodicId_ = 1;
  lastError_.clear();
  environmentError_.clear();
  batteryMillivolts_ = kDefaultBatteryMillivolts;
  versionTexts_ = {"SIM FW 1.0.0", "SIM DLL 1.0.0", version_ == ApiVersion::V0404 ? "04.04" : "05.00"};
  ecuSettings_ = EcuSettings{};
  changed_.notify_all();
}

// An unset or empty variable changes nothing. A file that cannot be read and a failing statement
// are both caught, printed to stderr and kept in environmentError_; statements before the failure
// stay applied.
void Simulation::ApplyEnvironmentScenario() {
  const char* value = std::getenv(kScenarioVariable);
  if (value == nullptr || value[0] == '\0') return;
  std::string error;
  try {
    int failed = 0;
    error = Scenario::Apply(*this, ReadScenarioText(value), failed);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (error.empty()) return;
  std::fprintf(stderr, "%s: %s\n", kScenarioVariable, error.c_str());
  Lock lock(mutex_);
  // While environmentError_ is set, every Open fails with ERR_OPEN_FAILED quoting it. The next
  // Reset clears it and tries the scenario again.
  environmentError_ = error;
}

// Callers hold mutex_. Returning the status lets every check end in a single return Fail(...).
Status Simulation::Fail(Status status, std::string text) {
  lastError_ = std::move(text);
  return status;
}

uint32_t Simulation::Stamp(Clock::time_point at) const {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(at - epoch_).count());
}

// ---- test controls ----

void Simulation::SetDevices(std::vector<VirtualDevice> devices) {
  // Replaces the list only. Devices already open keep their names in openDevices_, and a scan in
  // progress keeps its own copy in scan_.
  Lock lock(mutex_);
  devices_ = std::move(devices);
}

void Simulation::AddDevice(VirtualDevice device) {
  Lock lock(mutex_);
  devices_.push_back(std::move(device));
}

void Simulation::SetLastError(std::string text) {
  Lock lock(mutex_);
  lastError_ = std::move(text);
}

void Simulation::SetBatteryVoltage(uint32_t millivolts) {
  Lock lock(mutex_);
  batteryMillivolts_ = millivolts;
}

// Only the entries that are present replace a text, in the order firmware, DLL, API version set by
// ResetLocked.
void Simulation::SetVersionTexts(const std::array<std::optional<std::string>, 3>& texts) {
  Lock lock(mutex_);
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i]) versionTexts_[i] = *texts[i];
  }
}

// The callback runs under mutex_, so it must not call back into the public Simulation methods.
void Simulation::ConfigureEcu(const std::function<void(EcuSettings&)>& change) {
  Lock lock(mutex_);
  change(ecuSettings_);
}

// Pending events fire first, so a queued message lands after everything due earlier. An unknown
// channel yields false without scheduling anything.
bool Simulation::QueueRx(uint32_t channelId, Message message, uint32_t delayMs, bool stampAtDelivery) {
  Lock lock(mutex_);
  const auto now = Clock::now();
  Advance(now);
  if (FindChannel(channelId) == nullptr) return false;
  // The event looks the channel up again when it fires, because the channel may be disconnected
  // during the delay. The message goes straight to Receive, bypassing Accepts and DeliverTo.
  Schedule(now + milliseconds(delayMs), [this, channelId, stampAtDelivery, message](Clock::time_point at) {
    Channel* channel = FindChannel(channelId);
    if (channel == nullptr) return;
    Message delivered = message;
    // Uses the event's due time, not the moment Advance happened to run it.
    if (stampAtDelivery) delivered.Timestamp = Stamp(at);
    channel->Receive(std::move(delivered));
  });
  // With delayMs 0 the event is already due, so this second Advance delivers it before QueueRx
  // returns.
  Advance(now);
  changed_.notify_all();
  return true;
}

// ---- channels and events ----

Channel* Simulation::FindChannel(uint32_t channelId) {
  const auto it = channels_.find(channelId);
  return it == channels_.end() ? nullptr : it->second.get();
}

// Leaves channel null on failure and records a last-error text naming the operation.
Status Simulation::FindChannelOrFail(uint32_t channelId, Channel*& channel, const char* operation) {
  channel = FindChannel(channelId);
  if (channel != nullptr) return Status::STATUS_NOERROR;
  return Fail(Status::ERR_INVALID_CHANNEL_ID, std::string(operation) + Text(": no channel %u is connected", channelId));
}

template <class Action>
Status Simulation::OnChannel(uint32_t channelId, const char* operation, Action&& action) {
  Lock lock(mutex_);
  const auto now = Clock::now();
  Advance(now);
  Channel* channel = nullptr;
  if (const Status s = FindChannelOrFail(channelId, channel, operation); s != Status::STATUS_NOERROR) return s;
  const Status status = action(*channel, now);
  changed_.notify_all();
  return status;
}

bool Simulation::IsOpen(uint32_t deviceId) const { return openDevices_.count(deviceId) != 0; }

// Removing a physical channel also removes every logical channel on it. Events scheduled for
// removed ids stay queued and do nothing when fired, because each one looks its channel up by id.
void Simulation::RemoveChannel(uint32_t channelId) {
  for (auto it = channels_.begin(); it != channels_.end();) {
    if (it->first == channelId || (it->second->IsLogical() && it->second->PhysicalId() == channelId)) {
      it = channels_.erase(it);
    } else {
      ++it;
    }
  }
  changed_.notify_all();
}

// events_ is a min-heap on Due through the greater-than comparator. Sequence breaks ties, so two
// events due at the same instant fire in the order they were scheduled.
void Simulation::Schedule(Clock::time_point due, std::function<void(Clock::time_point)> fire) {
  events_.push_back(Event{due, eventSequence_++, std::move(fire)});
  std::push_heap(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
    return a.Due != b.Due ? a.Due > b.Due : a.Sequence > b.Sequence;
  });
}

// Fires every event due by now, earliest first, each with its own Due as its time. An event that
// schedules another already due, such as a lagging periodic, has it fired in the same loop.
void Simulation::Advance(Clock::time_point now) {
  const auto later = [](const Event& a, const Event& b) {
    return a.Due != b.Due ? a.Due > b.Due : a.Sequence > b.Sequence;
  };
  // Recorded before firing so periodic events can tell how far behind real time their due times
  // are.
  advanceNow_ = now;
  bool fired = false;
  while (!events_.empty() && events_.front().Due <= now) {
    std::pop_heap(events_.begin(), events_.end(), later);
    // The event is moved out of the heap before it fires, because firing may push new events and
    // reallocate events_.
    Event event = std::move(events_.back());
    events_.pop_back();
    event.Fire(event.Due);
    fired = true;
  }
  if (fired) changed_.notify_all();
}

// Sleeps until the deadline or the earliest pending event, whichever comes first, so scheduled
// deliveries happen on time during a blocking call. A notify or spurious wakeup is harmless
// because every caller loops and rechecks.
void Simulation::WaitUntil(Lock& lock, Clock::time_point deadline) {
  Clock::time_point until = deadline;
  if (!events_.empty()) until = std::min(until, events_.front().Due);
  changed_.wait_until(lock, until);
  Advance(Clock::now());
}

// Checks run in order: protocol, pin selection, size for the channel's kind, and then, for CAN and
// ISO 15765, the 29-bit id bit. Line protocols return before the id check.
Status Simulation::CheckTxMessage(const Channel& channel, const Message& message, std::string& why) const {
  if (message.ProtocolId != channel.Protocol()) {
    why = Text("the message's protocol %u is not the channel's", message.ProtocolId);
    return Status::ERR_MSG_PROTOCOL_ID;
  }
  if (!channel.PinsSelected()) {
    why = "J1962_PINS has not been set on this pin-switched channel";
    return Status::ERR_PIN_NOT_SUPPORTED;
  }
  const size_t size = message.Data.size();
  const bool is29 = (message.TxFlags & TxFlag::CAN_29BIT_ID) != 0;
  switch (channel.Kind()) {
    case ProtocolKind::Can:
      // 4 id bytes plus 0 to 8 data bytes.
      if (size < 4 || size > 12) {
        why = Text("a CAN message holds 4 to 12 bytes, not %u", static_cast<uint32_t>(size));
        return Status::ERR_INVALID_MSG;
      }
      break;
    case ProtocolKind::Iso15765:
      if (size < IdLength(message) + 1 || size > IdLength(message) + kMaxIsoTpPayload) {
        why = Text("an ISO 15765 message of %u bytes is too short or too long", static_cast<uint32_t>(size));
        return Status::ERR_INVALID_MSG;
      }
      if (!channel.MaySend(message)) {
        why = Text("CAN id 0x%X is neither address of this logical channel", CanId(message.Data));
        return Status::ERR_INVALID_MSG;
      }
      break;
    default:
      if (size < 1 || size > kMaxLineMessage) {
        why = Text("a message of %u bytes does not fit this protocol", static_cast<uint32_t>(size));
        return Status::ERR_INVALID_MSG;
      }
      return Status::STATUS_NOERROR;
  }
  const bool channel29 = (channel.Flags() & SimJ2534::ConnectFlag::CAN_29BIT_ID) != 0;
  const bool both = (channel.Flags() & SimJ2534::ConnectFlag::CAN_ID_BOTH) != 0;
  // Logical channels and CAN_ID_BOTH channels accept both id widths. Otherwise, a CAN_29BIT_ID
  // TxFlag must match the connect flag.
  if (!channel.IsLogical() && !both && is29 != channel29) {
    why = "the message's CAN_29BIT_ID does not match the channel";
    return Status::ERR_INVALID_MSG;
  }
  return Status::STATUS_NOERROR;
}

// Queue order for one written message is the ISO 15765 transmit indication (id bytes only), then
// the loopback echo with the full data, then the ECU's replies as scheduled events.
void Simulation::Transmit(Channel& channel, const Message& message, Clock::time_point at) {
  const uint32_t idStatus = (message.TxFlags & TxFlag::CAN_29BIT_ID) ? RxFlag::CAN_29BIT_ID : 0;
  if (channel.Kind() == ProtocolKind::Iso15765) {
    Message done;
    done.ProtocolId = channel.Protocol();
    done.RxStatus = RxFlag::TX_INDICATION_SUCCESS | idStatus;
    done.TxFlags = message.TxFlags;
    done.Timestamp = Stamp(at);
    done.Data.assign(message.Data.begin(), message.Data.begin() + static_cast<std::ptrdiff_t>(IdLength(message)));
    done.ExtraDataIndex = static_cast<uint32_t>(done.Data.size());
    channel.Receive(std::move(done));
  }
  if (channel.Loopback()) {
    Message echo = message;
    echo.ProtocolId = channel.Protocol();
    echo.RxStatus = RxFlag::TX_MSG_TYPE | idStatus;
    echo.Timestamp = Stamp(at);
    echo.ExtraDataIndex = static_cast<uint32_t>(echo.Data.size());
    channel.Receive(std::move(echo));
  }
  // A logical channel talks over its physical CAN channel. If that channel is not found, no ECU
  // reply is produced.
  Channel* bus = channel.IsLogical() ? FindChannel(channel.PhysicalId()) : &channel;
  if (bus == nullptr) return;
  // The protocol kind comes from the sending channel, but the flags come from the physical bus,
  // which holds the connect flags.
  const EcuBus ecuBus{channel.Kind(), channel.Protocol(), bus->Flags()};
  for (EcuFrame& frame : ecu_.Receive(ecuBus, message, bus->Transport())) {
    Schedule(at + milliseconds(frame.DelayMs),
             [this, busId = bus->Id(), kind = channel.Kind(), reply = std::move(frame.Msg)](Clock::time_point t) mutable {
               DeliverFromBus(busId, kind, std::move(reply), t);  // an event fires once
             });
  }
}

// A reply to an ISO 15765 request sent over a CAN bus fans out to every logical channel on that
// bus that accepts it. Any other reply goes to the bus channel alone, and only if it accepts it.
void Simulation::DeliverFromBus(uint32_t busId, ProtocolKind kind, Message message, Clock::time_point at) {
  Channel* bus = FindChannel(busId);
  if (bus == nullptr) return;
  message.Timestamp = Stamp(at);
  if (kind == ProtocolKind::Iso15765 && bus->Kind() == ProtocolKind::Can) {
    for (auto& [id, channel] : channels_) {
      if (channel->IsLogical() && channel->PhysicalId() == busId && channel->Accepts(message)) {
        // Passed as a copy because several logical channels may each take the same message.
        DeliverTo(*channel, message);
      }
    }
  } else if (bus->Accepts(message)) {
    DeliverTo(*bus, std::move(message));
  }
}

// The protocol is rewritten to the receiving channel's own number, so logical channels report
// 0x200. A segmented ISO 15765 message is preceded by a START_OF_MESSAGE indication carrying the
// first four bytes and the same timestamp.
void Simulation::DeliverTo(Channel& channel, Message message) {
  message.ProtocolId = channel.Protocol();
  if (channel.Kind() == ProtocolKind::Iso15765 && IsSegmented(message)) {
    Message first;
    first.ProtocolId = channel.Protocol();
    first.RxStatus = RxFlag::START_OF_MESSAGE | (message.RxStatus & (RxFlag::CAN_29BIT_ID | RxFlag::ISO15765_ADDR_TYPE));
    first.Timestamp = message.Timestamp;
    first.Data.assign(message.Data.begin(), message.Data.begin() + 4);
    first.ExtraDataIndex = static_cast<uint32_t>(first.Data.size());
    channel.Receive(std::move(first));
  }
  channel.Receive(std::move(message));
}

// Each firing looks the channel and periodic up by id, so StopPeriodic, CLEAR_PERIODIC_MSGS or a
// disconnect ends the chain at its next firing. Each firing goes through Transmit like a write, so
// it produces loopback echoes and ECU replies.
void Simulation::SchedulePeriodic(uint32_t channelId, uint32_t periodicId, Clock::time_point due) {
  Schedule(due, [this, channelId, periodicId](Clock::time_point at) {
    Channel* channel = FindChannel(channelId);
    if (channel == nullptr) return;
    auto& periodics = channel->Periodics();
    const auto it = std::find_if(periodics.begin(), periodics.end(),
                                 [&](const PeriodicMessage& p) { return p.Id == periodicId; });
    if (it == periodics.end()) return;
    const milliseconds interval(it->IntervalMs);
    const Message message = it->Msg;
    Transmit(*channel, message, at);
    // A caller that stays away for long finds the missed repetitions skipped, not piled up.
    Clock::time_point next = at + interval;
    // Example with a 10 ms interval: a caller back after 5 s is 500 intervals behind, and all of
    // them fire in one Advance. After 20 s (2000 intervals), next jumps to the current time, so
    // one firing happens now and spacing resumes from there.
    if (advanceNow_ - next > interval * kCatchUpIntervals) next = advanceNow_;
    SchedulePeriodic(channelId, periodicId, next);
  });
}

// ---- devices ----

Status Simulation::Open(const std::optional<std::string>& deviceName, uint32_t& deviceId) {
  Lock lock(mutex_);
  if (!environmentError_.empty()) return Fail(Status::ERR_OPEN_FAILED, std::string(kScenarioVariable) + ": " + environmentError_);
  const VirtualDevice* device = nullptr;
  if (!deviceName || deviceName->empty()) {
    if (devices_.empty()) return Fail(Status::ERR_DEVICE_NOT_CONNECTED, "no pass-thru device is connected");
    device = &devices_.front();
  } else {
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [&](const VirtualDevice& d) { return d.Name == *deviceName; });
    if (it == devices_.end()) return Fail(Status::ERR_DEVICE_NOT_CONNECTED, "no device named " + *deviceName);
    device = &*it;
  }
  if (device->Available != 1) return Fail(Status::ERR_DEVICE_IN_USE, device->Name + " is not available");
  for (const auto& [id, name] : openDevices_) {
    if (name == device->Name) return Fail(Status::ERR_DEVICE_IN_USE, device->Name + " is already open");
  }
  deviceId = nextDeviceId_++;
  openDevices_[deviceId] = device->Name;
  return Status::STATUS_NOERROR;
}

// Drops every channel belonging to the device before forgetting the device. A read or select
// waiting on one of them is woken and fails.
Status Simulation::Close(uint32_t deviceId) {
  Lock lock(mutex_);
  if (!IsOpen(deviceId)) return Fail(Status::ERR_INVALID_DEVICE_ID, Text("PassThruClose: device %u is not open", deviceId));
  for (auto it = channels_.begin(); it != channels_.end();) {
    it = it->second->DeviceId() == deviceId ? channels_.erase(it) : std::next(it);
  }
  openDevices_.erase(deviceId);
  changed_.notify_all();
  return Status::STATUS_NOERROR;
}

Status Simulation::ReadVersion(uint32_t deviceId, std::array<std::string, 3>& texts) {
  Lock lock(mutex_);
  if (!IsOpen(deviceId)) return Fail(Status::ERR_INVALID_DEVICE_ID, Text("PassThruReadVersion: device %u is not open", deviceId));
  texts = versionTexts_;
  return Status::STATUS_NOERROR;
}

std::string Simulation::LastError() {
  Lock lock(mutex_);
  return lastError_;
}

// Takes a snapshot of the device list and restarts the cursor. A later SetDevices does not change
// an enumeration in progress.
Status Simulation::ScanForDevices(uint32_t& count) {
  Lock lock(mutex_);
  scan_ = devices_;
  scanCursor_ = 0;
  count = static_cast<uint32_t>(scan_->size());
  return Status::STATUS_NOERROR;
}

// With two devices scanned, two calls succeed and the third returns ERR_EXCEEDED_LIMIT. An empty
// scan returns ERR_BUFFER_EMPTY on every call, and ERR_FAILED comes before any scan.
Status Simulation::GetNextDevice(VirtualDevice& device) {
  Lock lock(mutex_);
  if (!scan_) return Fail(Status::ERR_FAILED, "PassThruScanForDevices has not been called");
  if (scan_->empty()) return Fail(Status::ERR_BUFFER_EMPTY, "the scan found no device");
  if (scanCursor_ >= scan_->size()) return Fail(Status::ERR_EXCEEDED_LIMIT, "every device found has been reported");
  device = (*scan_)[scanCursor_++];
  return Status::STATUS_NOERROR;
}

// ---- channels ----

Status Simulation::Connect(uint32_t deviceId, uint32_t protocol, uint32_t flags, uint32_t baudRate,
                           const std::optional<Resources>& resources, uint32_t& channelId) {
  Lock lock(mutex_);
  Advance(Clock::now());
  if (!IsOpen(deviceId)) return Fail(Status::ERR_INVALID_DEVICE_ID, Text("PassThruConnect: device %u is not open", deviceId));
  if (!Connectable(version_, protocol)) {
    return Fail(Status::ERR_PROTOCOL_ID_NOT_SUPPORTED, Text("PassThruConnect: protocol %u is not supported", protocol));
  }
  if (flags & ~kKnownConnectFlags) return Fail(Status::ERR_FLAG_NOT_SUPPORTED, Text("PassThruConnect: flags 0x%X are not supported", flags));
  if (!ChannelConfig::SupportsBaudRate(KindOf(protocol), protocol, baudRate)) {
    return Fail(Status::ERR_BAUDRATE_NOT_SUPPORTED, Text("PassThruConnect: baud rate %u is not supported", baudRate));
  }
  size_t physical = 0;
  std::vector<uint32_t> pins;
  if (version_ == ApiVersion::V0500) {
    if (!resources || resources->Connector != SimJ2534::kJ1962Connector || !ValidPins(protocol, resources->Pins)) {
      return Fail(Status::ERR_PIN_NOT_SUPPORTED, "PassThruConnect: the connector or pins do not suit the protocol");
    }
    pins = resources->Pins;
  }
  for (const auto& [id, channel] : channels_) {
    if (channel->DeviceId() != deviceId || channel->IsLogical()) continue;
    physical++;
    // On 04.04, a device connects each protocol once. On 05.00, conflicts are by pin instead: CAN
    // on {6, 14} and ISO 9141 on {7, 15} coexist, but a later ISO 14230 on {7} gets
    // ERR_PIN_IN_USE.
    if (version_ == ApiVersion::V0404 && channel->Protocol() == protocol) {
      return Fail(Status::ERR_RESOURCE_CONFLICT, Text("PassThruConnect: protocol %u is already connected", protocol));
    }
    for (uint32_t pin : pins) {
      if (std::find(channel->Pins().begin(), channel->Pins().end(), pin) != channel->Pins().end()) {
        return Fail(Status::ERR_PIN_IN_USE, Text("PassThruConnect: pin %u is in use", pin));
      }
    }
  }
  if (physical >= kMaxPhysicalChannels) return Fail(Status::ERR_EXCEEDED_LIMIT, "PassThruConnect: too many channels");
  channelId = nextChannelId_++;
  channels_[channelId] = std::make_unique<Channel>(channelId, deviceId, protocol, flags, baudRate, std::move(pins));
  return Status::STATUS_NOERROR;
}

// Refuses logical ids. Those leave through LogicalDisconnect, while disconnecting their physical
// channel removes them too.
Status Simulation::Disconnect(uint32_t channelId) {
  Lock lock(mutex_);
  Channel* channel = FindChannel(channelId);
  if (channel == nullptr || channel->IsLogical()) {
    return Fail(Status::ERR_INVALID_CHANNEL_ID, Text("PassThruDisconnect: no physical channel %u is connected", channelId));
  }
  RemoveChannel(channelId);
  return Status::STATUS_NOERROR;
}

Status Simulation::LogicalConnect(uint32_t physicalId, uint32_t protocol, uint32_t flags,
                                  const LogicalDescriptor& descriptor, uint32_t& channelId) {
  Lock lock(mutex_);
  Advance(Clock::now());
  Channel* physical = FindChannel(physicalId);
  if (physical == nullptr || physical->IsLogical()) {
    return Fail(Status::ERR_INVALID_CHANNEL_ID, Text("PassThruLogicalConnect: no physical channel %u is connected", physicalId));
  }
  if (protocol != P::ISO15765_LOGICAL) {
    return Fail(Status::ERR_PROTOCOL_ID_NOT_SUPPORTED, Text("PassThruLogicalConnect: protocol %u is not ISO15765_LOGICAL", protocol));
  }
  if (physical->Protocol() != P::CAN) {
    return Fail(Status::ERR_LOG_CHAN_NOT_ALLOWED, "PassThruLogicalConnect: the physical channel is not CAN");
  }
  const uint32_t local = CanId(descriptor.LocalAddress);
  const uint32_t remote = CanId(descriptor.RemoteAddress);
  const bool flagsOk = ((descriptor.LocalTxFlags | descriptor.RemoteTxFlags) & ~kDescriptorTxFlags) == 0;
  const bool extended = ((descriptor.LocalTxFlags | descriptor.RemoteTxFlags) & TxFlag::CAN_29BIT_ID) != 0;
  // Example: local 0x7E0 and remote 0x7E8 with no flags pass. Equal addresses fail, as does an id
  // above 0x7FF unless either TxFlags field carries CAN_29BIT_ID.
  if (!flagsOk || local == remote || (!extended && (local > 0x7FF || remote > 0x7FF))) {
    return Fail(Status::ERR_INVALID_CHANNEL_DESCRIPTOR, "PassThruLogicalConnect: the channel descriptor is invalid");
  }
  size_t logical = 0;
  for (const auto& [id, channel] : channels_) {
    if (!channel->IsLogical() || channel->PhysicalId() != physicalId) continue;
    logical++;
    // A channel is a duplicate only when both addresses match. The same local address with another
    // remote address is allowed.
    if (channel->Descriptor().LocalAddress == descriptor.LocalAddress &&
        channel->Descriptor().RemoteAddress == descriptor.RemoteAddress) {
      return Fail(Status::ERR_NOT_UNIQUE, "PassThruLogicalConnect: a channel with these addresses exists");
    }
  }
  if (logical >= kMaxLogicalChannels) return Fail(Status::ERR_EXCEEDED_LIMIT, "PassThruLogicalConnect: too many logical channels");
  channelId = nextChannelId_++;
  channels_[channelId] = std::make_unique<Channel>(channelId, *physical, protocol, flags, descriptor);
  return Status::STATUS_NOERROR;
}

Status Simulation::LogicalDisconnect(uint32_t channelId) {
  Lock lock(mutex_);
  Channel* channel = FindChannel(channelId);
  if (channel == nullptr || !channel->IsLogical()) {
    return Fail(Status::ERR_INVALID_CHANNEL_ID, Text("PassThruLogicalDisconnect: no logical channel %u is connected", channelId));
  }
  RemoveChannel(channelId);
  return Status::STATUS_NOERROR;
}

// ---- messages ----

Status Simulation::ReadMessages(uint32_t channelId, uint32_t wanted, uint32_t timeoutMs,
                                const SlotCapacity& capacity, std::vector<Message>& received) {
  Lock lock(mutex_);
  const auto start = Clock::now();
  const auto deadline = start + milliseconds(timeoutMs);
  const uint64_t generation = generation_;
  Advance(start);
  Channel* channel = nullptr;
  if (const Status s = FindChannelOrFail(channelId, channel, "PassThruReadMsgs"); s != Status::STATUS_NOERROR) return s;
  if (wanted == 0) return Status::STATUS_NOERROR;
  while (channel->RxQueue().size() < wanted && timeoutMs > 0 && Clock::now() < deadline) {
    WaitUntil(lock, deadline);
    // A reset during the wait destroys the old channels even if an id is reused, so a changed
    // generation counts as the channel going away.
    channel = generation == generation_ ? FindChannel(channelId) : nullptr;
    if (channel == nullptr) return Fail(Status::ERR_INVALID_CHANNEL_ID, "PassThruReadMsgs: the channel went away during the read");
  }
  // The overflow flag is taken before reading. The messages still move into received, and the
  // status reports the overflow afterwards.
  const bool overflow = channel->TakeOverflow();
  auto& queue = channel->RxQueue();
  while (received.size() < wanted && !queue.empty()) {
    // capacity gives the room of the slot at this index. A message that does not fit stays queued,
    // while those already taken remain in received.
    const std::optional<uint32_t> room = capacity(received.size());
    if (!room) return Fail(Status::ERR_NULL_PARAMETER, "PassThruReadMsgs: a message has no data buffer");
    if (queue.front().Data.size() > *room) {
      return Fail(Status::ERR_BUFFER_TOO_SMALL, Text("PassThruReadMsgs: a message of %u bytes does not fit its buffer",
                                                     static_cast<uint32_t>(queue.front().Data.size())));
    }
    received.push_back(std::move(queue.front()));
    queue.pop_front();
  }
  if (overflow) return Fail(Status::ERR_BUFFER_OVERFLOW, "PassThruReadMsgs: the receive queue overflowed");
  // Example: wanted 3 with a 100 ms timeout and one arrival gives one message and ERR_TIMEOUT.
  // With timeout 0, any number of messages is success, and none is ERR_BUFFER_EMPTY.
  if (received.size() == wanted) return Status::STATUS_NOERROR;
  if (timeoutMs == 0) {
    return received.empty() ? Fail(Status::ERR_BUFFER_EMPTY, "PassThruReadMsgs: no message was received")
                            : Status::STATUS_NOERROR;
  }
  return Fail(Status::ERR_TIMEOUT, "PassThruReadMsgs: fewer messages than asked for arrived in time");
}

// Messages are checked and sent one at a time. The first invalid one stops the loop, and those
// before it are already transmitted and counted in sent.
Status Simulation::WriteMessages(uint32_t channelId, std::span<const Message> messages, uint32_t& sent) {
  sent = 0;
  const char* operation = version_ == ApiVersion::V0404 ? "PassThruWriteMsgs" : "PassThruQueueMsgs";
  return OnChannel(channelId, operation, [&](Channel& channel, Clock::time_point now) {
    Status status = Status::STATUS_NOERROR;
    for (const Message& message : messages) {
      std::string why;
      status = CheckTxMessage(channel, message, why);
      if (status != Status::STATUS_NOERROR) {
        Fail(status, std::string(operation) + ": " + why);
        break;
      }
      Transmit(channel, message, now);
      sent++;
    }
    // Fires ECU replies and echoes due right away, so they are queued before the call returns.
    Advance(now);
    return status;
  });
}

Status Simulation::StartPeriodic(uint32_t channelId, const Message& message, uint32_t intervalMs, uint32_t& periodicId) {
  return OnChannel(channelId, "PassThruStartPeriodicMsg", [&](Channel& channel, Clock::time_point now) {
    // The interval must be 5 to 65535 ms. The message must pass the same checks as a written one,
    // and an ISO 15765 message must fit a single frame: the id plus at most 7 bytes.
    if (intervalMs < 5 || intervalMs > 65535) {
      return Fail(Status::ERR_TIME_INTERVAL_NOT_SUPPORTED, Text("PassThruStartPeriodicMsg: interval %u is out of range", intervalMs));
    }
    std::string why;
    if (const Status s = CheckTxMessage(channel, message, why); s != Status::STATUS_NOERROR) {
      return Fail(s, "PassThruStartPeriodicMsg: " + why);
    }
    if (channel.Kind() == ProtocolKind::Iso15765 && message.Data.size() > IdLength(message) + 7) {
      return Fail(Status::ERR_INVALID_MSG, "PassThruStartPeriodicMsg: an ISO 15765 periodic message must fit one frame");
    }
    if (channel.Periodics().size() >= Channel::kMaxPeriodic) {
      return Fail(Status::ERR_EXCEEDED_LIMIT, "PassThruStartPeriodicMsg: too many periodic messages");
    }
    periodicId = nextPeriodicId_++;
    channel.Periodics().push_back(PeriodicMessage{periodicId, message, intervalMs});
    // The first repetition is due now, and the Advance below sends it before the call returns.
    SchedulePeriodic(channelId, periodicId, now);
    Advance(now);
    return Status::STATUS_NOERROR;
  });
}

Status Simulation::StopPeriodic(uint32_t channelId, uint32_t periodicId) {
  return OnChannel(channelId, "PassThruStopPeriodicMsg", [&](Channel& channel, Clock::time_point) {
    auto& periodics = channel.Periodics();
    const auto it = std::find_if(periodics.begin(), periodics.end(), [&](const PeriodicMessage& p) { return p.Id == periodicId; });
    if (it == periodics.end()) {
      return Fail(Status::ERR_INVALID_MSG_ID, Text("PassThruStopPeriodicMsg: no periodic message %u on the channel", periodicId));
    }
    // Only the list entry goes; the pending event finds the id missing and stops rescheduling.
    periodics.erase(it);
    return Status::STATUS_NOERROR;
  });
}

Status Simulation::StartFilter(uint32_t channelId, uint32_t type, const Message& mask, const Message& pattern,
                               const Message* flowControl, uint32_t& filterId) {
  return OnChannel(channelId, "PassThruStartMsgFilter", [&](Channel& channel, Clock::time_point) {
    return AddFilter(channel, type, mask, pattern, flowControl, filterId);
  });
}

// Filters belong to physical channels only. FLOW_CONTROL is allowed only on 04.04 ISO 15765
// channels and is the only type that takes a flow-control message. Filter ids come from one
// counter shared by all channels.
Status Simulation::AddFilter(Channel& channel, uint32_t type, const Message& mask, const Message& pattern,
                             const Message* flowControl, uint32_t& filterId) {
  namespace F = SimJ2534::FilterType;
  if (channel.IsLogical()) return Fail(Status::ERR_NOT_SUPPORTED, "PassThruStartMsgFilter: logical channels take no filters");
  const bool flowControlType = type == F::FLOW_CONTROL;
  if ((type != F::PASS && type != F::BLOCK && !flowControlType) || (flowControlType && version_ == ApiVersion::V0500) ||
      (flowControlType && channel.Kind() != ProtocolKind::Iso15765)) {
    return Fail(Status::ERR_FILTER_TYPE_NOT_SUPPORTED, Text("PassThruStartMsgFilter: filter type %u is not supported here", type));
  }
  if (flowControlType && flowControl == nullptr) return Fail(Status::ERR_NULL_PARAMETER, "PassThruStartMsgFilter: no flow-control message");
  if (!flowControlType && flowControl != nullptr) return Fail(Status::ERR_NULL_REQUIRED, "PassThruStartMsgFilter: only flow-control filters take a flow-control message");
  for (const Message* message : {&mask, &pattern, flowControl}) {
    if (message != nullptr && message->ProtocolId != channel.Protocol()) {
      return Fail(Status::ERR_MSG_PROTOCOL_ID, "PassThruStartMsgFilter: a message's protocol is not the channel's");
    }
  }
  if (mask.Data.size() != pattern.Data.size() || mask.Data.empty() || mask.Data.size() > kMaxFilterBytes) {
    return Fail(Status::ERR_INVALID_MSG, "PassThruStartMsgFilter: mask and pattern must hold 1 to 12 bytes alike");
  }
  if (flowControlType) {
    // The id length comes from the flow-control message's TxFlags. The mask (and therefore the
    // pattern) and the flow-control message must each be exactly one CAN id.
    const size_t idLength = IdLength(*flowControl);
    if (mask.Data.size() != idLength || flowControl->Data.size() != idLength) {
      return Fail(Status::ERR_INVALID_MSG, "PassThruStartMsgFilter: flow-control filters hold one CAN id each");
    }
    for (const MessageFilter& filter : channel.Filters()) {
      if (filter.Type == F::FLOW_CONTROL && filter.Pattern == pattern.Data) {
        return Fail(Status::ERR_NOT_UNIQUE, "PassThruStartMsgFilter: a flow-control filter for this id exists");
      }
    }
  }
  if (channel.Filters().size() >= Channel::kMaxFilters) return Fail(Status::ERR_EXCEEDED_LIMIT, "PassThruStartMsgFilter: too many filters");
  filterId = nextFilterId_++;
  channel.Filters().push_back(
      MessageFilter{filterId, type, mask.Data, pattern.Data, flowControl ? flowControl->Data : std::vector<uint8_t>{}});
  return Status::STATUS_NOERROR;
}

Status Simulation::StopFilter(uint32_t channelId, uint32_t filterId) {
  return OnChannel(channelId, "PassThruStopMsgFilter", [&](Channel& channel, Clock::time_point) {
    auto& filters = channel.Filters();
    const auto it = std::find_if(filters.begin(), filters.end(), [&](const MessageFilter& f) { return f.Id == filterId; });
    if (it == filters.end()) return Fail(Status::ERR_INVALID_FILTER_ID, Text("PassThruStopMsgFilter: no filter %u on the channel", filterId));
    filters.erase(it);
    return Status::STATUS_NOERROR;
  });
}

// An empty list or a threshold above its size fails at once with ERR_EXCEEDED_LIMIT. Threshold 0
// waits for one ready channel, and timeout 0 checks once.
Status Simulation::Select(std::vector<uint32_t>& channels, uint32_t threshold, uint32_t timeoutMs, uint32_t& ready) {
  Lock lock(mutex_);
  const auto start = Clock::now();
  const auto deadline = start + milliseconds(timeoutMs);
  const uint64_t generation = generation_;
  Advance(start);
  if (channels.empty() || threshold > channels.size()) {
    return Fail(Status::ERR_EXCEEDED_LIMIT, "PassThruSelect: the threshold exceeds the number of channels");
  }
  std::vector<uint32_t> readyIds;
  std::vector<uint32_t> idle;
  while (true) {
    // A reset while waiting invalidates every listed channel.
    if (generation != generation_) return Fail(Status::ERR_INVALID_CHANNEL_ID, "PassThruSelect: the channels went away");
    readyIds.clear();
    idle.clear();
    for (uint32_t id : channels) {
      Channel* channel = FindChannel(id);
      if (channel == nullptr) return Fail(Status::ERR_INVALID_CHANNEL_ID, Text("PassThruSelect: no channel %u is connected", id));
      (channel->RxQueue().empty() ? idle : readyIds).push_back(id);
    }
    if (readyIds.size() >= std::max<uint32_t>(threshold, 1) || timeoutMs == 0 || Clock::now() >= deadline) break;
    WaitUntil(lock, deadline);
  }
  ready = static_cast<uint32_t>(readyIds.size());
  // Example: channels {1, 2, 3} with threshold 2, where only 2 is ready at the deadline. The list
  // becomes {2, 1, 3} with ready 1 and ERR_TIMEOUT, and the list is rewritten on the failure
  // statuses too.
  channels = readyIds;
  channels.insert(channels.end(), idle.begin(), idle.end());
  if (readyIds.empty()) return Fail(Status::ERR_BUFFER_EMPTY, "PassThruSelect: no channel has a message");
  if (readyIds.size() < threshold) return Fail(Status::ERR_TIMEOUT, "PassThruSelect: fewer channels than the threshold are ready");
  return Status::STATUS_NOERROR;
}

// ---- I/O controls ----

Status Simulation::GetConfig(uint32_t channelId, ConfigPairs& parameters) {
  return OnChannel(channelId, "GET_CONFIG", [&](Channel& channel, Clock::time_point) {
    for (auto& [parameter, value] : parameters) {
      if (channel.Config().Get(parameter, value) != Status::STATUS_NOERROR) {
        return Fail(Status::ERR_IOCTL_PARAM_ID_NOT_SUPPORTED, Text("GET_CONFIG: parameter %u does not apply to the channel", parameter));
      }
    }
    return Status::STATUS_NOERROR;
  });
}

// Parameters are applied one by one, and those before a failing pair stay set. An unknown
// parameter and a refused value give different texts.
Status Simulation::SetConfig(uint32_t channelId, const ConfigPairs& parameters) {
  return OnChannel(channelId, "SET_CONFIG", [&](Channel& channel, Clock::time_point) {
    for (const auto& [parameter, value] : parameters) {
      const Status status = channel.Config().Set(parameter, value);
      if (status == Status::ERR_IOCTL_PARAM_ID_NOT_SUPPORTED) {
        return Fail(status, Text("SET_CONFIG: parameter %u does not apply to the channel", parameter));
      }
      if (status != Status::STATUS_NOERROR) return Fail(status, Text("SET_CONFIG: value %u is not accepted", value));
    }
    return Status::STATUS_NOERROR;
  });
}

// Without a pin (04.04 READ_VBATT), the battery voltage is returned. With a pin, there must be
// exactly one J1962 pin from 1 to 16.
Status Simulation::ReadVoltage(uint32_t deviceId, const std::optional<Resources>& pin, uint32_t& millivolts) {
  Lock lock(mutex_);
  if (!IsOpen(deviceId)) return Fail(Status::ERR_INVALID_DEVICE_ID, Text("voltage: device %u is not open", deviceId));
  if (!pin) {
    millivolts = batteryMillivolts_;
    return Status::STATUS_NOERROR;
  }
  if (pin->Connector != SimJ2534::kJ1962Connector || pin->Pins.size() != 1 || pin->Pins[0] < 1 || pin->Pins[0] > 16) {
    return Fail(Status::ERR_PIN_NOT_SUPPORTED, "READ_PIN_VOLTAGE: give one J1962 pin from 1 to 16");
  }
  millivolts = pin->Pins[0] == kBatteryPin ? batteryMillivolts_ : 0;
  return Status::STATUS_NOERROR;
}

// Works only on ISO 9141 and ISO 14230 channels. A disabled ECU makes any address fail with
// ERR_INIT_FAILED; otherwise the key bytes come from the ECU for the channel's kind.
Status Simulation::FiveBaudInit(uint32_t channelId, uint8_t address, std::array<uint8_t, 2>& keyBytes) {
  return OnChannel(channelId, "FIVE_BAUD_INIT", [&](Channel& channel, Clock::time_point) {
    if (channel.Kind() != ProtocolKind::Iso9141 && channel.Kind() != ProtocolKind::Iso14230) {
      return Fail(Status::ERR_IOCTL_ID_NOT_SUPPORTED, "FIVE_BAUD_INIT: the channel is not a K-line channel");
    }
    if (!ecuSettings_.Enabled) return Fail(Status::ERR_INIT_FAILED, Text("FIVE_BAUD_INIT: no ECU answered address 0x%02X", address));
    keyBytes = ecu_.KeyBytes(channel.Kind());
    return Status::STATUS_NOERROR;
  });
}

// Works only on ISO 14230 channels. The answer is handed back directly, stamped with the call's
// time and the channel's protocol, without passing through the receive queue.
Status Simulation::FastInit(uint32_t channelId, const Message& request, Message& response) {
  return OnChannel(channelId, "FAST_INIT", [&](Channel& channel, Clock::time_point now) {
    if (channel.Kind() != ProtocolKind::Iso14230) {
      return Fail(Status::ERR_IOCTL_ID_NOT_SUPPORTED, "FAST_INIT: the channel is not an ISO 14230 channel");
    }
    if (request.ProtocolId != channel.Protocol()) return Fail(Status::ERR_MSG_PROTOCOL_ID, "FAST_INIT: the request's protocol is not the channel's");
    const std::optional<Message> answer = ecu_.FastInit({channel.Kind(), channel.Protocol(), channel.Flags()}, request);
    if (!answer) return Fail(Status::ERR_INIT_FAILED, "FAST_INIT: no ECU answered");
    response = *answer;
    response.ProtocolId = channel.Protocol();
    response.Timestamp = Stamp(now);
    return Status::STATUS_NOERROR;
  });
}

Status Simulation::ClearTxBuffer(uint32_t channelId) {
  // Messages leave the device as they are written, so there is nothing left to drop.
  return OnChannel(channelId, "CLEAR_TX_BUFFER", [](Channel&, Clock::time_point) { return Status::STATUS_NOERROR; });
}

// Also clears the overflow flag, so the next read does not report an overflow for messages already
// dropped.
Status Simulation::ClearRxBuffer(uint32_t channelId) {
  return OnChannel(channelId, "CLEAR_RX_BUFFER", [](Channel& channel, Clock::time_point) {
    channel.RxQueue().clear();
    channel.TakeOverflow();
    return Status::STATUS_NOERROR;
  });
}

// Pending periodic events find their ids gone and stop at their next firing.
Status Simulation::ClearPeriodicMessages(uint32_t channelId) {
  return OnChannel(channelId, "CLEAR_PERIODIC_MSGS", [](Channel& channel, Clock::time_point) {
    channel.Periodics().clear();
    return Status::STATUS_NOERROR;
  });
}

Status Simulation::ClearMessageFilters(uint32_t channelId) {
  return OnChannel(channelId, "CLEAR_MSG_FILTERS", [](Channel& channel, Clock::time_point) {
    channel.Filters().clear();
    return Status::STATUS_NOERROR;
  });
}

// Locks and resolves the channel through OnChannel, then runs the overload below.
Status Simulation::ChangeFunctionalTable(uint32_t channelId, uint32_t ioctl, std::span<const uint8_t> addresses) {
  return OnChannel(channelId, "functional table", [&](Channel& channel, Clock::time_point) {
    return ChangeFunctionalTable(channel, ioctl, addresses);
  });
}

Status Simulation::ChangeFunctionalTable(Channel& channel, uint32_t ioctl, std::span<const uint8_t> addresses) {
  if (channel.Protocol() != P::J1850PWM) {
    return Fail(Status::ERR_IOCTL_ID_NOT_SUPPORTED, "the functional lookup table belongs to J1850PWM channels");
  }
  auto& table = channel.FunctionalTable();
  if (ioctl == SimJ2534::Ioctl::CLEAR_FUNCT_MSG_LOOKUP_TABLE) {
    table.clear();
  } else if (ioctl == SimJ2534::Ioctl::ADD_TO_FUNCT_MSG_LOOKUP_TABLE) {
    // Merging through a set drops duplicates and keeps the table sorted: {0x10, 0x20} plus {0x20,
    // 0x30} becomes {0x10, 0x20, 0x30}. The limit is checked on the merge, so a failed add leaves
    // the table unchanged.
    std::set<uint8_t> merged(table.begin(), table.end());
    merged.insert(addresses.begin(), addresses.end());
    if (merged.size() > Channel::kMaxFunctionalAddresses) return Fail(Status::ERR_EXCEEDED_LIMIT, "the functional lookup table is full");
    table.assign(merged.begin(), merged.end());
  } else {
    // Any ioctl other than clear or add deletes the listed addresses; addresses not in the table
    // are ignored.
    std::erase_if(table, [&](uint8_t a) { return std::find(addresses.begin(), addresses.end(), a) != addresses.end(); });
  }
  return Status::STATUS_NOERROR;
}

}  // namespace Sim
