// The table of a vendor J2534 library's entry points: Load loads the library and binds the
// exports of one API version by name; every call into the library goes through these slots.
// Statuses come back unjudged; the device decides what they mean.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "j2534/J2534ErrorCode.h"
#include "j2534/J2534Version.h"
#include "j2534/native/NativeResourceStructv5.h"
#include "platform/LibraryImports.h"
#include "platform/NativeMemory.h"

namespace Velmar::J2534::Native {

// Every argument is one 32-bit word: a value, the address of a native block (Address) or of a
// caller's 32-bit variable (uint32_t*); only the 05.00 PassThruConnect takes the RESOURCE_STRUCT
// by value, as three words. Every result is the library's status, unjudged.
using Address = Platform::NativeAddress;

// The common set.
using PassThruOpenFunc = J2534ErrorCode(VELMAR_STDCALL*)(const char* name, uint32_t* deviceId);
using PassThruCloseFunc = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t deviceId);
using PassThruDisconnectFunc = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t channelId);
using PassThruReadMsgsFunc = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t channelId, Address messages,
                                                             uint32_t* numMsgs, uint32_t timeout);
using PassThruStartPeriodicMsgFunc = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t channelId, Address message,
                                                                     uint32_t* messageId, uint32_t timeInterval);
using PassThruStopPeriodicMsgFunc = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t channelId, uint32_t messageId);
using PassThruStopMsgFilterFunc = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t channelId, uint32_t filterId);
using PassThruReadVersionFunc = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t deviceId, Address firmwareVersion,
                                                                Address dllVersion, Address apiVersion);
using PassThruGetLastErrorFunc = J2534ErrorCode(VELMAR_STDCALL*)(Address errorDescription);
using PassThruIoctlFunc = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t target, uint32_t ioctlId, Address input,
                                                          Address output);
// The 04.04 set.
using PassThruConnectv404Func = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t deviceId, uint32_t protocolId,
                                                                uint32_t flags, uint32_t baudRate, uint32_t* channelId);
using PassThruWriteMsgsv404Func = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t channelId, Address messages,
                                                                  uint32_t* numMsgs, uint32_t timeout);
using PassThruStartMsgFilterv404Func = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t channelId, uint32_t filterType,
                                                                       Address mask, Address pattern,
                                                                       Address flowControl, uint32_t* filterId);
// The 05.00 set.
using PassThruScanForDevicesv500Func = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t* deviceCount);
using PassThruGetNextDevicev500Func = J2534ErrorCode(VELMAR_STDCALL*)(Address device);
using PassThruConnectv500Func = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t deviceId, uint32_t protocolId,
                                                                uint32_t flags, uint32_t baudRate,
                                                                NativeResourceStructv5::Struct resource,
                                                                uint32_t* channelId);
using PassThruQueueMsgsv500Func = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t channelId, Address messages,
                                                                  uint32_t* numMsgs);
using PassThruStartMsgFilterv500Func = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t channelId, uint32_t filterType,
                                                                       Address mask, Address pattern,
                                                                       uint32_t* filterId);
using PassThruLogicalConnectv500Func = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t physicalChannelId,
                                                                       uint32_t protocolId, uint32_t flags,
                                                                       Address channelDescriptor, uint32_t* channelId);
using PassThruLogicalDisconnectv500Func = J2534ErrorCode(VELMAR_STDCALL*)(uint32_t channelId);
using PassThruSelectv500Func = J2534ErrorCode(VELMAR_STDCALL*)(Address channelSet, uint32_t selectType,
                                                               uint32_t timeout);

class NativeWrapper {
 public:
  NativeWrapper(const NativeWrapper&) = delete;
  NativeWrapper& operator=(const NativeWrapper&) = delete;
  // Unloads the library if Unload has not.
  ~NativeWrapper() { Unload(); }

  // Loads functionLibrary (a device definition's FunctionLibrary, passed unchanged) and binds the
  // set of version (its J2534Version), then the common set.
  // - version neither v404 nor v500: Exception("An unsupported J2534 verssion of N was
  //   specified"), before the library is touched;
  // - the library does not load: nullptr, nothing raised;
  // - an export missing: Exception("The required J2534 function NAME is missing. This device is
  //   not J2534 compliant.") for the first one missing; the library is unloaded again first, as
  //   for any other error while binding.
  static std::unique_ptr<NativeWrapper> Load(J2534Version version, std::string_view functionLibrary);

  // The export exportName of the loaded library as Function; a missing one raises the
  // missing-function error above.
  template <typename Function>
  Function BindExport(std::string_view exportName) const {
    return reinterpret_cast<Function>(BindAddress(exportName));
  }

  // Frees the library once; later calls do nothing. The slots keep their values but must not be
  // called once ModuleHandle is 0.
  void Unload() noexcept;

  // Non-zero from Load until Unload.
  Platform::LibraryHandle ModuleHandle() const noexcept { return moduleHandle_; }
  // Which set is bound; the other version's slots stay nullptr.
  J2534Version Version() const noexcept { return version_; }

  // The common set.
  PassThruOpenFunc PassThruOpen = nullptr;
  PassThruCloseFunc PassThruClose = nullptr;
  PassThruDisconnectFunc PassThruDisconnect = nullptr;
  PassThruReadMsgsFunc PassThruReadMsgs = nullptr;
  PassThruStartPeriodicMsgFunc PassThruStartPeriodicMsg = nullptr;
  PassThruStopPeriodicMsgFunc PassThruStopPeriodicMsg = nullptr;
  PassThruStopMsgFilterFunc PassThruStopMsgFilter = nullptr;
  PassThruReadVersionFunc PassThruReadVersion = nullptr;
  PassThruGetLastErrorFunc PassThruGetLastError = nullptr;
  PassThruIoctlFunc PassThruIoctl = nullptr;
  // The 04.04 set.
  PassThruConnectv404Func PassThruConnectv404 = nullptr;
  PassThruWriteMsgsv404Func PassThruWriteMsgsv404 = nullptr;
  PassThruStartMsgFilterv404Func PassThruStartMsgFilterv404 = nullptr;
  // The 05.00 set.
  PassThruScanForDevicesv500Func PassThruScanForDevicesv500 = nullptr;
  PassThruGetNextDevicev500Func PassThruGetNextDevicev500 = nullptr;
  PassThruConnectv500Func PassThruConnectv500 = nullptr;
  PassThruQueueMsgsv500Func PassThruQueueMsgsv500 = nullptr;
  PassThruStartMsgFilterv500Func PassThruStartMsgFilterv500 = nullptr;
  PassThruLogicalConnectv500Func PassThruLogicalConnectv500 = nullptr;
  PassThruLogicalDisconnectv500Func PassThruLogicalDisconnectv500 = nullptr;
  PassThruSelectv500Func PassThruSelectv500 = nullptr;

 private:
  NativeWrapper(Platform::LibraryHandle moduleHandle, J2534Version version)
      : moduleHandle_(moduleHandle), version_(version) {}

  Platform::ProcAddress BindAddress(std::string_view exportName) const;
  void BindV404Functions();
  void BindV500Functions();
  void BindCommonFunctions();

  Platform::LibraryHandle moduleHandle_;
  J2534Version version_;
};

}  // namespace Velmar::J2534::Native
