// LoadLibraryA/GetProcAddress/FreeLibrary on Windows, dlopen/dlsym/dlclose elsewhere.
#include "VendorLibrary.h"

#include <algorithm>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace TestSupport {

VendorLibrary::VendorLibrary(const std::string& path) {
#ifdef _WIN32
  handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
  // RTLD_NOW resolves every symbol at load time, so an unresolvable dependency makes dlopen fail
  // here and not at a later call; RTLD_LOCAL keeps the library's symbols out of the global lookup
  // for later loads.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  if (handle_ == nullptr) throw std::runtime_error("cannot load " + path);
}

VendorLibrary::~VendorLibrary() {
  // A moved-from object holds null and unloads nothing.
  if (handle_ == nullptr) return;
#ifdef _WIN32
  FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

// Taking the handle and nulling the source leaves exactly one object responsible for unloading the
// library.
VendorLibrary::VendorLibrary(VendorLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

void* VendorLibrary::Symbol(const char* name) const {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
  // dlsym gives null for an unknown name, which Function turns into a std::runtime_error.
  return dlsym(handle_, name);
#endif
}

}  // namespace TestSupport
