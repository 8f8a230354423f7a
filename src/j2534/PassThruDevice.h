// The one object through which the proxy reaches a pass-thru device: it owns the bound vendor
// library, the receive area, the pool of transmit messages and the bookkeeping of started
// periodic messages, and carries out the 23 device operations for API 04.04 or 05.00.
//
// Every operation has the same shape: argument and version checks, the library check, the
// device lock (re-entrant), the open check, per-call native structures, the J2534 call, the
// status check, the read-back; structures and rented messages are released on every path.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "j2534/IPassThruDevice.h"
#include "j2534/J2534ErrorCode.h"
#include "j2534/PassThruDeviceDefinition.h"
#include "j2534/native/NativeDisposable.h"
#include "j2534/native/NativePassThruTxMsgPool.h"
#include "j2534/native/NativeReceiveBuffer.h"
#include "j2534/native/NativeWrapper.h"

namespace Velmar::J2534 {

class PassThruDevice final : public Native::NativeDisposable, public IPassThruDevice {
 public:
  // One started periodic message whose replies the read recognises.
  class PeriodicMessage {
   public:
    PeriodicMessage(std::vector<uint8_t> responsePattern, int32_t offset, uint32_t channelId, uint32_t messageId)
        : ResponsePattern(std::move(responsePattern)), Offset(offset), ChannelId(channelId), MessageId(messageId) {}

    // The request from its service id on, with 0x40 set in the first byte.
    std::vector<uint8_t> ResponsePattern;
    int32_t Offset;
    uint32_t ChannelId;
    uint32_t MessageId;

    bool Matches(uint32_t channelId, std::span<const uint8_t> data) const;
  };

  class PeriodicMessages {
   public:
    std::vector<PeriodicMessage> Items;  // oldest first

    void RemoveChannel(uint32_t channelId);
    void Remove(uint32_t channelId, uint32_t messageId);
    bool IsPeriodicResponse(uint32_t channelId, const PassThruRxMessage& message) const;
  };

  // Loads and binds the definition's library; none when the library file does not load.
  // No definition: ArgumentNullException("deviceDefinition").
  static std::unique_ptr<PassThruDevice> Create(const PassThruDeviceDefinition* definition);

  PassThruDevice(PassThruDeviceDefinition definition, std::unique_ptr<Native::NativeWrapper> wrapper);
  ~PassThruDevice() override;
  PassThruDevice(const PassThruDevice&) = delete;
  PassThruDevice& operator=(const PassThruDevice&) = delete;

  bool Open() override;
  void Close() override;
  uint32_t Connect(ProtocolID protocol, ConnectFlags flags, uint32_t baudRate) override;
  void Disconnect(uint32_t channelId) override;
  uint32_t LogicalConnect(uint32_t physicalChannelId, uint32_t flags,
                          const ISO15765ChannelDescriptor& descriptor) override;
  void LogicalDisconnect(uint32_t logicalChannelId) override;
  PassThruVersion ReadVersion() override;
  bool WriteMessage(const ChannelTarget& target, const PassThruTxMessage& message,
                    const WriteMessageOptions& options) override;
  PassThruRxMessages ReadMessages(ProtocolID protocol, const ChannelTarget& target,
                                  const ReadMessagesOptions& options) override;
  uint32_t StartMessageFilter(uint32_t channelId, uint32_t filterType, const PassThruTxMessage& mask,
                              const PassThruTxMessage& pattern, const PassThruTxMessage& flowControl) override;
  void StopMessageFilter(uint32_t channelId, uint32_t filterId) override;
  void ClearMessageFilters(uint32_t channelId) override;
  void ClearTxBuffer(uint32_t channelId) override;
  void ClearRxBuffer(const ChannelTarget& target) override;
  std::vector<PassThruConfig> ReadConfiguration(uint32_t channelId,
                                                const std::optional<std::vector<ConfigParameter>>& parameters) override;
  void SetConfiguration(uint32_t channelId, const std::optional<std::vector<PassThruConfig>>& parameters) override;
  double ReadBatteryVoltage() override;
  uint16_t FiveBaudInit(uint32_t channelId, uint8_t ecuAddress) override;
  PassThruRxMessage FastInit(uint32_t channelId, const PassThruTxMessage& message) override;
  void AddToFunctionalMessageLookupTable(uint32_t channelId,
                                         const std::optional<std::vector<uint8_t>>& functionalAddresses) override;
  void RemoveFromFunctionalMessageLookupTable(uint32_t channelId,
                                              const std::optional<std::vector<uint8_t>>& functionalAddresses) override;
  uint32_t StartPeriodicMessage(uint32_t channelId, const PassThruTxMessage& message, uint32_t timeInterval) override;
  void StopPeriodicMessage(uint32_t channelId, uint32_t messageId) override;

  // The locked operations' building blocks; each runs under its caller's lock.
  J2534ErrorCode SetConfigurationCore(uint32_t channelId, std::vector<PassThruConfig>& parameters);
  J2534ErrorCode WriteMessagesCore(uint32_t channelId, Native::NativePassThruTxMsg& message, int32_t timeout,
                                   uint32_t& count);
  void ClearTxBufferCore(uint32_t channelId);
  void ClearRxBufferCore(const ChannelTarget& target);
  PassThruRxMessages ReadMessagesCore(uint32_t channelId, ProtocolID protocol, const ReadMessagesOptions& options);
  PassThruRxMessages ReadMessagesSelect(ProtocolID protocol, const ChannelTarget& target,
                                        const ReadMessagesOptions& options);
  // Collects n received messages into the result; returns how many count towards the wanted.
  int32_t CollectMessages(std::optional<PassThruRxMessages>& result, uint32_t channelId, int32_t count,
                          int32_t wanted, bool& responsePending);

  // 1 for the protocols whose device may fill one slot with an indication, else 0.
  static int32_t ReadsIndicationSlot(ProtocolID protocol) noexcept;

  // Guards and the status rule.
  void ThrowIfNotLoaded() const;
  void ThrowIfNotOpen() const;
  void ThrowOnError(J2534ErrorCode status);
  std::optional<std::string> GetLastErrorText();

  uint32_t DeviceId() const noexcept { return deviceId_; }
  J2534Version Version() const noexcept { return wrapper_->Version(); }
  const std::optional<PeriodicMessages>& PeriodicMessageList() const noexcept { return periodicMessageList_; }
  const Native::NativeReceiveBuffer& ReceiveBuffer() const noexcept { return receiveBuffer_; }
  const Native::NativePassThruTxMsgPool& TxMessagePool() const noexcept { return txMessagePool_; }

 protected:
  void DisposeNative() noexcept override;

 private:
  // The name of the first available device of a scan, in the library's ANSI code page.
  std::optional<std::string> FindFirstAvailableDevice();
  void Ioctl(uint32_t target, uint32_t ioctlId, Platform::NativeAddress input, Platform::NativeAddress output);
  void SetFunctionalAddresses(uint32_t channelId, uint32_t ioctlId,
                              const std::optional<std::vector<uint8_t>>& functionalAddresses);

  std::unique_ptr<Native::NativeWrapper> wrapper_;
  Native::NativeReceiveBuffer receiveBuffer_;
  Native::NativePassThruTxMsgPool txMessagePool_;
  std::optional<PeriodicMessages> periodicMessageList_;
  std::recursive_mutex deviceLock_;
  PassThruDeviceDefinition definition_;
  uint32_t deviceId_ = 0;
  bool closed_ = false;
};

}  // namespace Velmar::J2534
