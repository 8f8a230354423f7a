/*
 * Loads a vendor library and fills NativeWrapper's function slots by export name. Load checks the
 * version before the library is touched, then loads it and hands the handle to a new wrapper. It
 * binds the version's own set first and the common set after, and unloads on any failure, so a
 * failed Load leaves no library loaded. BindAddress is the single place where a missing export
 * becomes an exception. Unload zeroes the handle, so a second call, the destructor's included,
 * does nothing.
 */
#include "j2534/native/NativeWrapper.h"

#include <string>

#include "j2534/Exception.h"

namespace Velmar::J2534::Native {

std::unique_ptr<NativeWrapper> NativeWrapper::Load(J2534Version version, std::string_view functionLibrary) {
  if (version != J2534Version::v404 && version != J2534Version::v500) {
    throw Exception("An unsupported J2534 verssion of " + std::to_string(static_cast<int32_t>(version)) +
                    " was specified");
  }
  const Platform::LibraryHandle handle = Platform::LibraryImports::LoadLibraryA(functionLibrary);
  // A library that does not load is not an error here: the caller gets nullptr and must check for
  // it.
  if (handle == 0) return nullptr;

  std::unique_ptr<NativeWrapper> wrapper;
  // Until the wrapper exists nothing owns the handle, so a throw from its construction frees the
  // handle here before rethrowing.
  try {
    wrapper.reset(new NativeWrapper(handle, version));
  } catch (...) {
    Platform::LibraryImports::FreeLibrary(handle);
    throw;
  }
  try {
    // The version's own set first: a library of the other version fails on its first export.
    if (version == J2534Version::v500) {
      wrapper->BindV500Functions();
    } else {
      wrapper->BindV404Functions();
    }
    wrapper->BindCommonFunctions();
  } catch (...) {
    // The handle is zeroed here, so when the unique_ptr then destroys the wrapper, the
    // destructor's Unload does nothing more.
    wrapper->Unload();
    throw;
  }
  return wrapper;
}

Platform::ProcAddress NativeWrapper::BindAddress(std::string_view exportName) const {
  const Platform::ProcAddress address = Platform::LibraryImports::GetProcAddress(moduleHandle_, exportName);
  // A null address from the loader means the export is absent, and it is reported by name.
  if (address == nullptr) {
    throw Exception("The required J2534 function " + std::string(exportName) +
                    " is missing. This device is not J2534 compliant.");
  }
  return address;
}

void NativeWrapper::BindV404Functions() {
  // Within a set the exports bind in this order, so the error names the first one listed that is
  // absent.
  PassThruConnectv404 = BindExport<PassThruConnectv404Func>("PassThruConnect");
  PassThruWriteMsgsv404 = BindExport<PassThruWriteMsgsv404Func>("PassThruWriteMsgs");
  PassThruStartMsgFilterv404 = BindExport<PassThruStartMsgFilterv404Func>("PassThruStartMsgFilter");
}

void NativeWrapper::BindV500Functions() {
  PassThruScanForDevicesv500 = BindExport<PassThruScanForDevicesv500Func>("PassThruScanForDevices");
  PassThruGetNextDevicev500 = BindExport<PassThruGetNextDevicev500Func>("PassThruGetNextDevice");
  // This is the same export name as the 04.04 PassThruConnect, bound to the 05.00 signature. The
  // version chosen at Load alone decides how the call's arguments are laid out.
  PassThruConnectv500 = BindExport<PassThruConnectv500Func>("PassThruConnect");
  PassThruQueueMsgsv500 = BindExport<PassThruQueueMsgsv500Func>("PassThruQueueMsgs");
  PassThruStartMsgFilterv500 = BindExport<PassThruStartMsgFilterv500Func>("PassThruStartMsgFilter");
  PassThruLogicalConnectv500 = BindExport<PassThruLogicalConnectv500Func>("PassThruLogicalConnect");
  PassThruLogicalDisconnectv500 = BindExport<PassThruLogicalDisconnectv500Func>("PassThruLogicalDisconnect");
  PassThruSelectv500 = BindExport<PassThruSelectv500Func>("PassThruSelect");
}

void NativeWrapper::BindCommonFunctions() {
  PassThruOpen = BindExport<PassThruOpenFunc>("PassThruOpen");
  PassThruClose = BindExport<PassThruCloseFunc>("PassThruClose");
  PassThruDisconnect = BindExport<PassThruDisconnectFunc>("PassThruDisconnect");
  PassThruReadMsgs = BindExport<PassThruReadMsgsFunc>("PassThruReadMsgs");
  PassThruStartPeriodicMsg = BindExport<PassThruStartPeriodicMsgFunc>("PassThruStartPeriodicMsg");
  PassThruStopPeriodicMsg = BindExport<PassThruStopPeriodicMsgFunc>("PassThruStopPeriodicMsg");
  PassThruStopMsgFilter = BindExport<PassThruStopMsgFilterFunc>("PassThruStopMsgFilter");
  PassThruReadVersion = BindExport<PassThruReadVersionFunc>("PassThruReadVersion");
  PassThruGetLastError = BindExport<PassThruGetLastErrorFunc>("PassThruGetLastError");
  PassThruIoctl = BindExport<PassThruIoctlFunc>("PassThruIoctl");
}

void NativeWrapper::Unload() noexcept {
  // A handle of 0 means the library was already unloaded, so FreeLibrary is never called twice on
  // one handle.
  if (moduleHandle_ == 0) return;
  Platform::LibraryImports::FreeLibrary(moduleHandle_);
  // The handle is zeroed even when FreeLibrary reports failure, because its result is not checked.
  moduleHandle_ = 0;
}

}  // namespace Velmar::J2534::Native
