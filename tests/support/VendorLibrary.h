// Test-only loader of vendor-style shared libraries (the simulated J2534 library): loads a
// library by path the way the proxy does (LoadLibraryA / dlopen), resolves exports by name and
// unloads it when the object goes.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "TestLibraryPath.h"

namespace TestSupport {

class VendorLibrary {
 public:
  // Loads the library; throws std::runtime_error when it cannot be loaded.
  explicit VendorLibrary(const std::string& path);
  ~VendorLibrary();
  VendorLibrary(VendorLibrary&& other) noexcept;
  VendorLibrary& operator=(VendorLibrary&&) = delete;
  VendorLibrary(const VendorLibrary&) = delete;
  VendorLibrary& operator=(const VendorLibrary&) = delete;

  // The export's address, or null when the library has no such export.
  void* Symbol(const char* name) const;

  // The export as a typed function pointer; throws when it is missing.
  template <class Fn>
  Fn Function(const char* name) const {
    void* address = Symbol(name);
    if (address == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<Fn>(address);
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace TestSupport
