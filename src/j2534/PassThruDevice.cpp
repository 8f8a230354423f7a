/*
 * Drives one J2534 device through a loaded native library, choosing the 04.04 or 05.00 entry
 * points from the wrapper's version. Every operation follows the same steps: check that the
 * library is loaded, take deviceLock_, check that the device is open, fill native memory objects,
 * call the library, and turn the status into a J2534DeviceException through ThrowOnError. Transmit
 * messages are rented from a pool, and received messages come from one shared receive area
 * prepared for each read. A list of periodic messages lets reads leave periodic replies out of the
 * count of messages wanted. Open must come first, and a device is not reopened after Close.
 */
#include "j2534/PassThruDevice.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "j2534/Exception.h"
#include "j2534/J2534DeviceException.h"
#include "j2534/ProtocolIdConversions.h"
#include "j2534/Stopwatch.h"
#include "j2534/native/NativeISO15765ChannelDescriptorv5.h"
#include "j2534/native/NativeMemoryString.h"
#include "j2534/native/NativePassThruConfigList.h"
#include "j2534/native/NativePassThruDevicev5.h"
#include "j2534/native/NativeResourceStructv5.h"
#include "j2534/native/NativeSByteArray.h"
#include "j2534/native/NativeSChannelSetv5.h"
#include "platform/AnsiText.h"

namespace Velmar::J2534 {

using Native::NativePassThruTxMsg;
using Platform::NativeAddress;

namespace {

// I/O control ids of PassThruIoctl.
constexpr uint32_t kGetConfig = 0x01;
constexpr uint32_t kSetConfig = 0x02;
constexpr uint32_t kReadBatteryVoltage = 0x03;  // READ_VBATT (04.04), READ_PIN_VOLTAGE (05.00)
constexpr uint32_t kFiveBaudInit = 0x04;
constexpr uint32_t kFastInit = 0x05;
constexpr uint32_t kClearTxBuffer = 0x07;
constexpr uint32_t kClearRxBuffer = 0x08;
constexpr uint32_t kClearMsgFilters = 0x0A;
constexpr uint32_t kAddToFunctMsgLookupTable = 0x0C;
constexpr uint32_t kDeleteFromFunctMsgLookupTable = 0x0D;

// Connector and pin numbers written into the 05.00 resource structures for Connect and the voltage
// read.
constexpr uint32_t kJ1962Connector = 1;
constexpr uint32_t kBatteryPin = 16;
// Passed as the protocol of every 05.00 logical connect, so logical channels are always ISO 15765.
constexpr uint32_t kIso15765Logical = 0x200;
// The filter type that needs a flow-control message on 04.04 and is refused on 05.00.
constexpr uint32_t kFlowControlFilter = 3;
constexpr uint32_t kReadableSelect = 1;

// The most messages one read may ask for, including the slot kept for an indication on protocols
// that have one.
constexpr int32_t kReceiveSlots = 25;
// Each library read waits at most 50 ms, so the loop regains control often enough to check time
// and apply the extension.
constexpr int32_t kLongestSlice = 50;
// Added to the time limit once, when a response-pending reply is seen and the extension is still
// allowed.
constexpr int32_t kPendingExtension = 5000;
// Lower bound on the time given to each channel read after a select, so a nearly used-up timeout
// still gives every channel a real wait.
constexpr int32_t kShortestSelectRead = 25;
constexpr size_t kMaxConfigParameters = 50;
constexpr size_t kMaxFunctionalAddresses = 8;

// Time arguments of the library are unsigned; a negative time gives the device 0 ms.
uint32_t DeviceTime(int32_t milliseconds) { return milliseconds < 0 ? 0u : static_cast<uint32_t>(milliseconds); }

// The sum is formed in 64 bits and clamped: INT32_MAX - 1000 plus 5000 gives INT32_MAX instead of
// wrapping to a negative limit.
int32_t SaturatingAdd(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

bool HasFlag(ClearBufferFlags flags, ClearBufferFlags flag) {
  return (static_cast<int32_t>(flags) & static_cast<int32_t>(flag)) != 0;
}

// A transmit message rented from the pool for the length of one operation; it goes back to the
// pool's tail however the operation ends.
class RentedTxMsg {
 public:
  explicit RentedTxMsg(Native::NativePassThruTxMsgPool& pool) : pool_(pool), message_(pool.Rent()) {}
  // The destructor returns the message to the pool even when the operation throws, so the pool
  // never loses an entry.
  ~RentedTxMsg() { pool_.Return(std::move(message_)); }
  RentedTxMsg(const RentedTxMsg&) = delete;
  RentedTxMsg& operator=(const RentedTxMsg&) = delete;

  NativePassThruTxMsg& operator*() { return *message_; }
  NativePassThruTxMsg* operator->() { return message_.get(); }

 private:
  Native::NativePassThruTxMsgPool& pool_;
  std::unique_ptr<NativePassThruTxMsg> message_;
};

}  // namespace

// ---- periodic-message bookkeeping -------------------------------------------------------------

bool PassThruDevice::PeriodicMessage::Matches(uint32_t channelId, std::span<const uint8_t> data) const {
  if (ChannelId != channelId) return false;
  if (Offset < 0) return false;
  const size_t offset = static_cast<size_t>(Offset);
  if (data.size() < offset + ResponsePattern.size()) return false;
  return std::equal(ResponsePattern.begin(), ResponsePattern.end(), data.begin() + static_cast<ptrdiff_t>(offset));
}

// Drops every recorded periodic message of the channel, because a disconnected channel keeps none
// of its periodic messages.
void PassThruDevice::PeriodicMessages::RemoveChannel(uint32_t channelId) {
  std::erase_if(Items, [channelId](const PeriodicMessage& item) { return item.ChannelId == channelId; });
}

// Only the first entry with this channel and id is erased.
void PassThruDevice::PeriodicMessages::Remove(uint32_t channelId, uint32_t messageId) {
  const auto it = std::find_if(Items.begin(), Items.end(), [&](const PeriodicMessage& item) {
    return item.ChannelId == channelId && item.MessageId == messageId;
  });
  if (it != Items.end()) Items.erase(it);
}

// The empty check avoids fetching the payload when no periodic messages are recorded.
bool PassThruDevice::PeriodicMessages::IsPeriodicResponse(uint32_t channelId, const PassThruRxMessage& message) const {
  if (Items.empty()) return false;
  const std::span<const uint8_t> data = message.Payload();
  return std::any_of(Items.begin(), Items.end(),
                     [&](const PeriodicMessage& item) { return item.Matches(channelId, data); });
}

// ---- lifecycle ---------------------------------------------------------------------------------

std::unique_ptr<PassThruDevice> PassThruDevice::Create(const PassThruDeviceDefinition* definition) {
  // A missing definition throws, while a library that fails to load gives nullptr. Callers must
  // handle both outcomes.
  if (definition == nullptr) throw ArgumentNullException("deviceDefinition");
  std::unique_ptr<Native::NativeWrapper> wrapper = Native::NativeWrapper::Load(definition->J2534Version(), definition->FunctionLibrary());
  if (!wrapper) return nullptr;
  return std::make_unique<PassThruDevice>(*definition, std::move(wrapper));
}

// The receive area and the message pool are sized for the definition's API version, because the
// native message layout depends on it.
PassThruDevice::PassThruDevice(PassThruDeviceDefinition definition, std::unique_ptr<Native::NativeWrapper> wrapper)
    : wrapper_(std::move(wrapper)),
      receiveBuffer_(definition.J2534Version()),
      txMessagePool_(definition.J2534Version()),
      definition_(std::move(definition)) {}

PassThruDevice::~PassThruDevice() { Dispose(); }

// Zeroing deviceId_ makes every later operation fail ThrowIfNotOpen before it reaches the unloaded
// library.
void PassThruDevice::DisposeNative() noexcept {
  deviceId_ = 0;
  txMessagePool_.Dispose();
  receiveBuffer_.Dispose();
  wrapper_->Unload();
}

void PassThruDevice::ThrowIfNotLoaded() const {
  if (wrapper_->ModuleHandle() == 0) throw InvalidOperationException("The J2534 device library is not loaded.");
}

void PassThruDevice::ThrowIfNotOpen() const {
  if (deviceId_ == 0) throw InvalidOperationException("The PassThru device is not open");
}

// Only ERR_FAILED asks the library for its own last-error text. Every other status uses the fixed
// text for its code.
void PassThruDevice::ThrowOnError(J2534ErrorCode status) {
  if (status == J2534ErrorCode::STATUS_NOERROR) return;
  if (status == J2534ErrorCode::ERR_FAILED) throw J2534DeviceException(status, GetLastErrorText());
  throw J2534DeviceException(status);
}

// Returns no text when the device is not open or when PassThruGetLastError itself fails. The
// caller then falls back to the fixed text.
std::optional<std::string> PassThruDevice::GetLastErrorText() {
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  if (deviceId_ == 0) return std::nullopt;
  Native::NativeMemoryString buffer(80);
  buffer.Allocate(true);
  const auto status = static_cast<J2534ErrorCode>(wrapper_->PassThruGetLastError(buffer.Pointer()));
  if (status != J2534ErrorCode::STATUS_NOERROR) return std::nullopt;
  return buffer.GetString();
}

bool PassThruDevice::Open() {
  // An open device is reported as already open before the library is checked.
  if (deviceId_ != 0) throw InvalidOperationException("This PassThru device is already open.");
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  // Close released the pool and the receive area for good; a closed device is not reopened.
  if (closed_) throw InvalidOperationException("This PassThru device has been closed.");

  const std::optional<std::string> name = definition_.DeviceApiNameDesignation();
  std::optional<std::string> ansiName;
  // A 05.00 device without a name is opened by scanning for one. If the scan finds nothing, Open
  // returns false instead of throwing.
  if (wrapper_->Version() == J2534Version::v500 && (!name || name->empty())) {
    // A scanned name goes back to the library as it came.
    ansiName = FindFirstAvailableDevice();
    if (!ansiName || ansiName->empty()) return false;
  } else if (name) {
    ansiName = Platform::ToAnsi(*name);
  }
  const auto status = static_cast<J2534ErrorCode>(
      wrapper_->PassThruOpen(ansiName ? ansiName->c_str() : nullptr, &deviceId_));
  ThrowOnError(status);
  return deviceId_ != 0;
}

// Asks the library for the count of devices, then steps through that many entries and returns the
// first one marked available. An entry whose fetch fails is skipped rather than ending the scan.
std::optional<std::string> PassThruDevice::FindFirstAvailableDevice() {
  uint32_t count = 0;
  ThrowOnError(static_cast<J2534ErrorCode>(wrapper_->PassThruScanForDevicesv500(&count)));
  if (count == 0) return std::nullopt;

  Native::NativePassThruDevicev5 device;
  device.Allocate(true);
  for (uint32_t i = 0; i < count; ++i) {
    if (wrapper_->PassThruGetNextDevicev500(device.Pointer()) != J2534ErrorCode::STATUS_NOERROR) continue;
    device.ReadFromNative();
    if (device.DeviceAvailable == 1) return device.NativeDeviceName();
  }
  return std::nullopt;
}

void PassThruDevice::Close() {
  std::lock_guard lock(deviceLock_);
  if (deviceId_ == 0) return;
  // If PassThruClose fails it throws before anything below runs, so the device stays open with its
  // pool and receive area intact.
  ThrowOnError(static_cast<J2534ErrorCode>(wrapper_->PassThruClose(deviceId_)));
  deviceId_ = 0;
  // Periodic messages do not survive a close.
  periodicMessageList_.reset();
  txMessagePool_.Dispose();
  receiveBuffer_.Dispose();
  closed_ = true;
}

PassThruVersion PassThruDevice::ReadVersion() {
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  // Declared in this order so that they are released API first, firmware last.
  Native::NativeMemoryString firmware(120);
  Native::NativeMemoryString library(120);
  Native::NativeMemoryString api(120);
  firmware.Allocate(true);
  library.Allocate(true);
  api.Allocate(true);
  ThrowOnError(static_cast<J2534ErrorCode>(
      wrapper_->PassThruReadVersion(deviceId_, firmware.Pointer(), library.Pointer(), api.Pointer())));
  PassThruVersion version;
  version.FirmwareVersion = firmware.GetString();
  version.DllVersion = library.GetString();
  version.ApiVersion = api.GetString();
  return version;
}

// ---- channels ----------------------------------------------------------------------------------

uint32_t PassThruDevice::Connect(ProtocolID protocol, ConnectFlags flags, uint32_t baudRate) {
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  uint32_t channel = 0;
  if (wrapper_->Version() == J2534Version::v500) {
    // On 05.00 the protocol and the pins it needs travel with the connect call itself, as a
    // resource structure on the J1962 connector.
    const NativeConnectProtocolV500 native = ProtocolIdConversions::ToNativeV500ForConnect(protocol, flags);
    // The structure is sized to the pin count so that ToStruct can place every pin that the
    // conversion returned.
    Native::NativeResourceStructv5 resources(static_cast<int32_t>(native.Pins.size()));
    resources.Allocate(false);
    const Native::NativeResourceStructv5::Struct head = resources.ToStruct(kJ1962Connector, native.Pins);
    ThrowOnError(static_cast<J2534ErrorCode>(wrapper_->PassThruConnectv500(
        deviceId_, native.ProtocolId, static_cast<uint32_t>(flags), baudRate, head, &channel)));
    return channel;
  }

  const NativeConnectProtocolV404 native = ProtocolIdConversions::ToNativeV404ForConnect(protocol);
  ThrowOnError(static_cast<J2534ErrorCode>(wrapper_->PassThruConnectv404(
      deviceId_, native.ProtocolId, static_cast<uint32_t>(flags), baudRate, &channel)));
  // On 04.04 the pins are chosen after the connect, through a SET_CONFIG on the new channel.
  if (native.SelectPins) {
    // The channel stays connected when the pin selection fails: the client still gets the error.
    std::vector<PassThruConfig> pins{*ProtocolIdConversions::PinSelectionConfig(protocol)};
    const J2534ErrorCode status = SetConfigurationCore(channel, pins);
    // A device that does not support the SET_CONFIG ioctl cannot run this protocol at all, so the
    // error is reported as an unsupported protocol.
    if (status == J2534ErrorCode::ERR_IOCTL_ID_NOT_SUPPORTED) {
      throw J2534DeviceException(J2534ErrorCode::ERR_PROTOCOL_ID_NOT_SUPPORTED);
    }
    ThrowOnError(status);
  }
  return channel;
}

void PassThruDevice::Disconnect(uint32_t channelId) {
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  ThrowOnError(static_cast<J2534ErrorCode>(wrapper_->PassThruDisconnect(channelId)));
  // Periodic entries are removed only after the library has accepted the disconnect.
  if (periodicMessageList_) periodicMessageList_->RemoveChannel(channelId);
}

uint32_t PassThruDevice::LogicalConnect(uint32_t physicalChannelId, uint32_t flags,
                                        const ISO15765ChannelDescriptor& descriptor) {
  // The version is checked before the library and the open state, so a 04.04 device always gets
  // this message.
  if (wrapper_->Version() != J2534Version::v500) {
    throw InvalidOperationException("Logical connect requires a J2534 version 5.00 device.");
  }
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  Native::NativeISO15765ChannelDescriptorv5 native;
  native.Allocate(false);
  native.Write(descriptor);
  uint32_t id = 0;
  ThrowOnError(static_cast<J2534ErrorCode>(
      wrapper_->PassThruLogicalConnectv500(physicalChannelId, kIso15765Logical, flags, native.Pointer(), &id)));
  return id;
}

void PassThruDevice::LogicalDisconnect(uint32_t logicalChannelId) {
  if (wrapper_->Version() != J2534Version::v500) {
    throw InvalidOperationException("Logical disconnect requires a J2534 version 5.00 device.");
  }
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  ThrowOnError(static_cast<J2534ErrorCode>(wrapper_->PassThruLogicalDisconnectv500(logicalChannelId)));
  if (periodicMessageList_) periodicMessageList_->RemoveChannel(logicalChannelId);
}

// Returns the status instead of throwing so that Connect can remap one status before raising it.
// The native list is built over the caller's own vector.
J2534ErrorCode PassThruDevice::SetConfigurationCore(uint32_t channelId, std::vector<PassThruConfig>& parameters) {
  Native::NativePassThruConfigList list(&parameters);
  list.Allocate(false);
  list.WriteToNative();
  return static_cast<J2534ErrorCode>(wrapper_->PassThruIoctl(channelId, kSetConfig, list.Pointer(), 0));
}

// ---- message write and read --------------------------------------------------------------------

bool PassThruDevice::WriteMessage(const ChannelTarget& target, const PassThruTxMessage& message,
                                  const WriteMessageOptions& options) {
  ThrowIfNotLoaded();
  // A write goes to the first logical channel when the target has any, and otherwise to the
  // physical channel.
  const uint32_t channel = static_cast<uint32_t>(
      target.LogicalChannelIds.empty() ? target.ChannelId : target.LogicalChannelIds.front());
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  RentedTxMsg native(txMessagePool_);
  native->Write(message);
  // The transmit buffer is cleared before the receive buffer. The receive clear covers every
  // logical channel of the target, not just the one being written to.
  if (HasFlag(options.Flags, ClearBufferFlags::ClearTx)) ClearTxBufferCore(channel);
  if (HasFlag(options.Flags, ClearBufferFlags::ClearRx)) ClearRxBufferCore(target);
  uint32_t count = 1;
  const J2534ErrorCode status = WriteMessagesCore(channel, *native, options.Timeout, count);
  // A timeout with a positive Timeout is a normal outcome reported as false. With a Timeout of
  // zero or less, the same status throws.
  if (status == J2534ErrorCode::ERR_TIMEOUT && options.Timeout > 0) return false;
  ThrowOnError(status);
  // The library reports how many messages it accepted, so false also covers a call that succeeded
  // but took none.
  return count == 1;
}

J2534ErrorCode PassThruDevice::WriteMessagesCore(uint32_t channelId, NativePassThruTxMsg& message, int32_t timeout,
                                                 uint32_t& count) {
  if (wrapper_->Version() == J2534Version::v500) {
    // 05.00 queues the message without a timeout, so Timeout only affects 04.04 devices.
    return static_cast<J2534ErrorCode>(wrapper_->PassThruQueueMsgsv500(channelId, message.Pointer(), &count));
  }
  return static_cast<J2534ErrorCode>(
      wrapper_->PassThruWriteMsgsv404(channelId, message.Pointer(), &count, DeviceTime(timeout)));
}

void PassThruDevice::ClearTxBufferCore(uint32_t channelId) {
  ThrowOnError(static_cast<J2534ErrorCode>(wrapper_->PassThruIoctl(channelId, kClearTxBuffer, 0, 0)));
}

void PassThruDevice::ClearRxBufferCore(const ChannelTarget& target) {
  if (target.LogicalChannelIds.empty()) {
    ThrowOnError(static_cast<J2534ErrorCode>(
        wrapper_->PassThruIoctl(static_cast<uint32_t>(target.ChannelId), kClearRxBuffer, 0, 0)));
    return;
  }
  // Each logical channel is cleared in turn, and the first failure throws and leaves the rest
  // uncleared.
  for (int32_t id : target.LogicalChannelIds) {
    ThrowOnError(static_cast<J2534ErrorCode>(wrapper_->PassThruIoctl(static_cast<uint32_t>(id), kClearRxBuffer, 0, 0)));
  }
}

// Returns 1 for the protocols whose reads can deliver an indication message. Reads for those
// protocols keep one extra slot for it, and CollectMessages discards it.
int32_t PassThruDevice::ReadsIndicationSlot(ProtocolID protocol) noexcept {
  switch (protocol) {
    case ProtocolID::ISO9141:
    case ProtocolID::ISO14230:
    case ProtocolID::CAN:
    case ProtocolID::ISO15765:
    case ProtocolID::CAN_3_11:
    case ProtocolID::ISO15765_3_11:
      return 1;
    default:
      return 0;
  }
}

PassThruRxMessages PassThruDevice::ReadMessages(ProtocolID protocol, const ChannelTarget& target,
                                                const ReadMessagesOptions& options) {
  // A 04.04 device ignores logical ids and reads the physical channel. A single logical id is read
  // directly, and only two or more go through a select.
  if (wrapper_->Version() != J2534Version::v500 || target.LogicalChannelIds.empty()) {
    return ReadMessagesCore(static_cast<uint32_t>(target.ChannelId), protocol, options);
  }
  if (target.LogicalChannelIds.size() == 1) {
    return ReadMessagesCore(static_cast<uint32_t>(target.LogicalChannelIds.front()), protocol, options);
  }
  return ReadMessagesSelect(protocol, target, options);
}

PassThruRxMessages PassThruDevice::ReadMessagesCore(uint32_t channelId, ProtocolID protocol,
                                                    const ReadMessagesOptions& options) {
  const int32_t indicationSlot = ReadsIndicationSlot(protocol);
  const int32_t limit = kReceiveSlots - indicationSlot;
  // For ISO15765 the limit is 25 - 1 = 24. A MaxMessages of 0 or less asks for 24, and 30 is
  // refused.
  const int32_t wanted = options.MaxMessages > 0 ? options.MaxMessages : limit;
  if (wanted > limit) throw Exception("An invalid number of messages to read was specified.");

  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  const NativeAddress area = receiveBuffer_.Prepare();

  int32_t timeLimit = options.Timeout;
  bool extensionUsed = options.NoTimeoutExtension;
  std::optional<PassThruRxMessages> result;
  int32_t remaining = wanted;
  // slotBudget counts every slot the messages still to come may need, including an indication. It
  // shrinks by each message received, while remaining shrinks only by the messages that count.
  int32_t slotBudget = wanted + indicationSlot;
  int32_t passes = 0;
  Stopwatch stopwatch;

  while (remaining > 0) {
    // Every pass after the first waits 1 ms, so an empty buffer is not polled in a tight loop.
    if (passes > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int32_t slice = timeLimit < kLongestSlice ? timeLimit : kLongestSlice;
    // Example with wanted 3 on ISO15765: the first call asks for 4 slots. If it returns one
    // indication and one data message, remaining becomes 2 and slotBudget becomes 2, so the next
    // call asks for 2.
    uint32_t count = static_cast<uint32_t>(std::max(slotBudget, remaining));
    const auto status = static_cast<J2534ErrorCode>(
        wrapper_->PassThruReadMsgs(channelId, area, &count, DeviceTime(slice)));
    const int32_t received = static_cast<int32_t>(count);
    const bool outcome = status == J2534ErrorCode::STATUS_NOERROR || status == J2534ErrorCode::ERR_TIMEOUT;
    if (outcome && received > 0) {
      bool responsePending = false;
      const int32_t counted = CollectMessages(result, channelId, received, wanted, responsePending);
      remaining -= counted;
      slotBudget -= received;
      // Any progress restarts the stopwatch, so the time limit measures the wait since the last
      // useful message, not since the read began.
      if (counted > 0 || responsePending) {
        stopwatch.Restart();
        if (responsePending && !extensionUsed) {
          extensionUsed = true;
          timeLimit = SaturatingAdd(timeLimit, kPendingExtension);
        }
      }
    } else if (!outcome && status != J2534ErrorCode::ERR_BUFFER_EMPTY) {
      ThrowOnError(status);
    }
    ++passes;
    // A negative or zero limit gives the device 0 ms and ends after the first pass that has taken
    // any time at all.
    if (stopwatch.ElapsedMilliseconds() > static_cast<double>(timeLimit)) break;
  }

  // Measured from the last restart, so after progress it covers only the final wait.
  const int32_t elapsed = stopwatch.ElapsedMicroseconds();
  // A read that received nothing still returns an empty result carrying its elapsed time.
  if (!result) result.emplace();
  result->ElapsedMicroseconds = elapsed;
  return std::move(*result);
}

// Sorts one batch out of the receive area. Indications are dropped, and response-pending replies
// are dropped but flag the result. Periodic replies are kept in Messages but not counted, so
// Messages can grow beyond wanted.
int32_t PassThruDevice::CollectMessages(std::optional<PassThruRxMessages>& result, uint32_t channelId, int32_t count,
                                        int32_t wanted, bool& responsePending) {
  if (!result) {
    result.emplace();
    result->Messages.reserve(static_cast<size_t>(std::max(wanted, 0)));
  }
  responsePending = false;
  int32_t counted = 0;
  for (int32_t i = 0; i < count; ++i) {
    PassThruRxMessage message = receiveBuffer_.GetMessage(i);
    if (message.IsIndication()) continue;
    if (message.IsResponsePending(message.GetServiceIdOffset())) {
      responsePending = true;
      result->ResponsePending = true;
      continue;
    }
    const bool periodic = periodicMessageList_ && periodicMessageList_->IsPeriodicResponse(channelId, message);
    result->Messages.push_back(std::move(message));
    if (!periodic) ++counted;
  }
  return counted;
}

PassThruRxMessages PassThruDevice::ReadMessagesSelect(ProtocolID protocol, const ChannelTarget& target,
                                                      const ReadMessagesOptions& options) {
  if (wrapper_->Version() != J2534Version::v500) {
    throw InvalidOperationException("Version 5.00 ReadMsgs was called for a non-version 5.00 device.");
  }
  const int32_t channels = static_cast<int32_t>(target.LogicalChannelIds.size());
  if (channels == 0) throw InvalidOperationException("No logical channels were specified.");
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();

  // At most ChannelTarget::MaxLogicalChannels ids: the list lives on the stack.
  std::array<uint32_t, ChannelTarget::MaxLogicalChannels> storage{};
  // The ids come from a LogicalChannelIdList, which never holds more than 10, so they always fit
  // this storage.
  std::copy(target.LogicalChannelIds.begin(), target.LogicalChannelIds.end(), storage.begin());
  std::span<uint32_t> ids(storage.data(), target.LogicalChannelIds.size());
  Native::NativeSChannelSetv5 set(channels);
  set.Allocate(false);
  // The select returns once this many channels have data. MaxMessages, when positive, lowers it
  // but never raises it above the channel count.
  const int32_t threshold = options.MaxMessages > 0 ? std::min(options.MaxMessages, channels) : channels;
  set.Write(static_cast<uint32_t>(threshold), ids);

  Stopwatch stopwatch;
  const auto status = static_cast<J2534ErrorCode>(
      wrapper_->PassThruSelectv500(set.Pointer(), kReadableSelect, DeviceTime(options.Timeout)));
  PassThruRxMessages result;
  // An empty buffer after the select ends the read with no messages rather than an error.
  if (status == J2534ErrorCode::ERR_BUFFER_EMPTY) {
    result.ElapsedMicroseconds = stopwatch.ElapsedMicroseconds();
    return result;
  }
  if (status != J2534ErrorCode::STATUS_NOERROR && status != J2534ErrorCode::ERR_TIMEOUT) ThrowOnError(status);

  // With no channel reported ready, every requested channel is read.
  set.TryReadChannels(ids, true);
  result.Messages.reserve(ids.size());
  // Each channel gets what is left of the original timeout. With Timeout 100 and 30 ms spent it
  // gets 70, but with 90 ms spent it gets 10, which is raised to 25.
  int32_t perChannel = Stopwatch::SaturateToInt32(static_cast<double>(options.Timeout) - stopwatch.ElapsedMilliseconds());
  if (perChannel <= kShortestSelectRead) perChannel = kShortestSelectRead;
  for (uint32_t id : ids) {
    ReadMessagesOptions single;
    single.NoTimeoutExtension = false;
    single.Timeout = perChannel;
    // One message per channel, with the response-pending extension allowed on each read.
    single.MaxMessages = 1;
    PassThruRxMessages read = ReadMessagesCore(id, protocol, single);
    for (PassThruRxMessage& message : read.Messages) result.Messages.push_back(std::move(message));
  }
  // The time covers the select and all the channel reads together.
  result.ElapsedMicroseconds = stopwatch.ElapsedMicroseconds();
  return result;
}

// ---- filters, buffers, configuration, initialisation, periodic messages ------------------------

uint32_t PassThruDevice::StartMessageFilter(uint32_t channelId, uint32_t filterType, const PassThruTxMessage& mask,
                                            const PassThruTxMessage& pattern, const PassThruTxMessage& flowControl) {
  ThrowIfNotLoaded();
  const bool flowControlGiven = !flowControl.Data.empty();
  if (wrapper_->Version() == J2534Version::v500) {
    // 05.00 refuses any flow-control data as well as the flow-control filter type itself.
    if (flowControlGiven || filterType == kFlowControlFilter) {
      throw InvalidOperationException("Setting a flow control message filter on a version 5.00 device is not supported.");
    }
  } else if (filterType == kFlowControlFilter && !flowControlGiven) {
    throw InvalidOperationException("A flow control message must be specified for a flow control filter.");
  }
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();

  RentedTxMsg nativeMask(txMessagePool_);
  RentedTxMsg nativePattern(txMessagePool_);
  std::optional<RentedTxMsg> nativeFlowControl;
  // A flow-control message is rented only for the flow-control type. For other types on 04.04, the
  // library gets address 0 even when flowControl has data.
  if (filterType == kFlowControlFilter) nativeFlowControl.emplace(txMessagePool_);
  nativeMask->Write(mask);
  nativePattern->Write(pattern);
  if (nativeFlowControl) (*nativeFlowControl)->Write(flowControl);

  uint32_t filterId = 0;
  J2534ErrorCode status;
  if (wrapper_->Version() == J2534Version::v500) {
    status = static_cast<J2534ErrorCode>(wrapper_->PassThruStartMsgFilterv500(
        channelId, filterType, nativeMask->Pointer(), nativePattern->Pointer(), &filterId));
  } else {
    const NativeAddress flow = nativeFlowControl ? (*nativeFlowControl)->Pointer() : 0;
    status = static_cast<J2534ErrorCode>(wrapper_->PassThruStartMsgFilterv404(
        channelId, filterType, nativeMask->Pointer(), nativePattern->Pointer(), flow, &filterId));
  }
  ThrowOnError(status);
  return filterId;
}

void PassThruDevice::StopMessageFilter(uint32_t channelId, uint32_t filterId) {
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  ThrowOnError(static_cast<J2534ErrorCode>(wrapper_->PassThruStopMsgFilter(channelId, filterId)));
}

// Shared by the ioctl-based operations so that a failing ioctl always throws.
void PassThruDevice::Ioctl(uint32_t target, uint32_t ioctlId, NativeAddress input, NativeAddress output) {
  ThrowOnError(static_cast<J2534ErrorCode>(wrapper_->PassThruIoctl(target, ioctlId, input, output)));
}

void PassThruDevice::ClearMessageFilters(uint32_t channelId) {
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  Ioctl(channelId, kClearMsgFilters, 0, 0);
}

void PassThruDevice::ClearTxBuffer(uint32_t channelId) {
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  ClearTxBufferCore(channelId);
}

void PassThruDevice::ClearRxBuffer(const ChannelTarget& target) {
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  ClearRxBufferCore(target);
}

namespace {
template <typename T>
void CheckConfigurationArray(const std::optional<std::vector<T>>& parameters) {
  // Absent and empty are told apart: absent throws ArgumentNullException, while empty or more than
  // 50 entries throws ArgumentException. Both are raised before the device is touched.
  if (!parameters) throw ArgumentNullException("parameters");
  if (parameters->empty() || parameters->size() > kMaxConfigParameters) throw ArgumentException("parameters");
}
}  // namespace

std::vector<PassThruConfig> PassThruDevice::ReadConfiguration(
    uint32_t channelId, const std::optional<std::vector<ConfigParameter>>& parameters) {
  CheckConfigurationArray(parameters);
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  Native::NativePassThruConfigList list(&*parameters);
  list.Allocate(false);
  list.WriteToNative();
  // GET_CONFIG fills the values into the same native list, which is then read back as parameter
  // and value pairs.
  Ioctl(channelId, kGetConfig, list.Pointer(), 0);
  list.ReadFromNative();
  return list.Parameters();
}

void PassThruDevice::SetConfiguration(uint32_t channelId, const std::optional<std::vector<PassThruConfig>>& parameters) {
  CheckConfigurationArray(parameters);
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  // The copy exists because SetConfigurationCore builds the native list over a non-const vector.
  std::vector<PassThruConfig> pairs = *parameters;
  ThrowOnError(SetConfigurationCore(channelId, pairs));
}

double PassThruDevice::ReadBatteryVoltage() {
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  const NativeAddress output = receiveBuffer_.Prepare();
  if (wrapper_->Version() == J2534Version::v500) {
    Native::NativeResourceStructv5 pin(1);
    pin.Allocate(false);
    const uint32_t pins[] = {kBatteryPin};
    pin.Write(kJ1962Connector, pins);
    // The voltage is read on the device id, not on a channel. On 05.00 the request names pin 16 of
    // the J1962 connector.
    Ioctl(deviceId_, kReadBatteryVoltage, pin.Pointer(), output);
  } else {
    Ioctl(deviceId_, kReadBatteryVoltage, 0, output);
  }
  // The device reports millivolts, so 12345 becomes 12.345.
  return static_cast<double>(Platform::ReadInt32(output, 0)) / 1000.0;
}

uint16_t PassThruDevice::FiveBaudInit(uint32_t channelId, uint8_t ecuAddress) {
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  // Declared in this order so that the output is released before the input.
  Native::NativeSByteArray input(1);
  Native::NativeSByteArray output(2);
  input.Allocate(true);
  output.Allocate(true);
  input.Write(std::vector<uint8_t>{ecuAddress});
  output.Write();
  Ioctl(channelId, kFiveBaudInit, input.Pointer(), output.Pointer());
  const std::vector<uint8_t> keyBytes = output.ToArray();
  // The two output bytes combine low byte first: {0x94, 0x08} gives 0x0894.
  return static_cast<uint16_t>(keyBytes[0] | (keyBytes[1] << 8));
}

PassThruRxMessage PassThruDevice::FastInit(uint32_t channelId, const PassThruTxMessage& message) {
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  const NativeAddress output = receiveBuffer_.Prepare();
  {
    RentedTxMsg request(txMessagePool_);
    request->Write(message);
    Ioctl(channelId, kFastInit, request->Pointer(), output);
  }
  return receiveBuffer_.GetMessage(0);
}

void PassThruDevice::SetFunctionalAddresses(uint32_t channelId, uint32_t ioctlId,
                                            const std::optional<std::vector<uint8_t>>& functionalAddresses) {
  // Between 1 and 8 addresses are accepted. An absent list, an empty list or more than 8 entries
  // throws before the device is touched.
  if (!functionalAddresses || functionalAddresses->empty() || functionalAddresses->size() > kMaxFunctionalAddresses) {
    throw ArgumentException("functionalAddresses");
  }
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  Native::NativeSByteArray addresses(static_cast<int32_t>(functionalAddresses->size()));
  addresses.Allocate(true);
  addresses.Write(*functionalAddresses);
  Ioctl(channelId, ioctlId, addresses.Pointer(), 0);
}

void PassThruDevice::AddToFunctionalMessageLookupTable(uint32_t channelId,
                                                       const std::optional<std::vector<uint8_t>>& functionalAddresses) {
  SetFunctionalAddresses(channelId, kAddToFunctMsgLookupTable, functionalAddresses);
}

void PassThruDevice::RemoveFromFunctionalMessageLookupTable(
    uint32_t channelId, const std::optional<std::vector<uint8_t>>& functionalAddresses) {
  SetFunctionalAddresses(channelId, kDeleteFromFunctMsgLookupTable, functionalAddresses);
}

uint32_t PassThruDevice::StartPeriodicMessage(uint32_t channelId, const PassThruTxMessage& message,
                                              uint32_t timeInterval) {
  // The unsigned subtraction wraps below 5, so only 5 to 65535 pass. For example, 4 becomes
  // 4294967295 and is refused, 65535 becomes 65530 and is accepted, and 65536 becomes 65531 and is
  // refused.
  if (timeInterval - 5u > 65530u) throw ArgumentException("timeInterval");
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  RentedTxMsg native(txMessagePool_);
  native->Write(message);
  uint32_t messageId = 0;
  ThrowOnError(static_cast<J2534ErrorCode>(
      wrapper_->PassThruStartPeriodicMsg(channelId, native->Pointer(), &messageId, timeInterval)));

  // A negative service-id offset records nothing: there is no reply pattern to recognise.
  const int32_t offset = message.ServiceIdOffset;
  if (offset >= 0 && message.Data.size() > static_cast<size_t>(offset)) {
    std::vector<uint8_t> pattern(message.Data.begin() + offset, message.Data.end());
    // A positive reply carries the request's service id plus 0x40, so request data {0x3E,0x00} at
    // offset 0 records the pattern {0x7E,0x00}.
    pattern[0] |= 0x40;
    if (!periodicMessageList_) periodicMessageList_.emplace();
    // The entry is recorded only after the library has started the message, so every entry has a
    // valid message id.
    periodicMessageList_->Items.emplace_back(std::move(pattern), offset, channelId, messageId);
  }
  return messageId;
}

void PassThruDevice::StopPeriodicMessage(uint32_t channelId, uint32_t messageId) {
  ThrowIfNotLoaded();
  std::lock_guard lock(deviceLock_);
  ThrowIfNotOpen();
  ThrowOnError(static_cast<J2534ErrorCode>(wrapper_->PassThruStopPeriodicMsg(channelId, messageId)));
  // The entry is forgotten only after the library has stopped the message. A failed stop keeps it
  // in the list.
  if (periodicMessageList_) periodicMessageList_->Remove(channelId, messageId);
}

}  // namespace Velmar::J2534
