// The operating system's dynamic libraries: load a library by path, resolve an export by name,
// unload. Also the calling convention of the J2534 entry points such libraries export.
#pragma once

#include <cstdint>
#include <string_view>

// The J2534 standard's WINAPI: stdcall on 32-bit Windows (the callee removes the arguments); the
// platform's default convention elsewhere.
#if defined(_WIN32)
#define VELMAR_STDCALL __stdcall
#else
#define VELMAR_STDCALL
#endif

namespace Velmar::Platform {

// A loaded library; 0 is none.
using LibraryHandle = std::uintptr_t;
// An export's address, to be cast to its real function type; nullptr is none.
using ProcAddress = void (*)();

// Texts are handed to the loader in the ANSI code page (AnsiText.h). None of the three reads or
// keeps the loader's last-error code.
class LibraryImports {
 public:
  LibraryImports() = delete;

  // The path goes to the loader as given (a relative one follows the system's search); 0 when
  // the library cannot be loaded, an empty path included, and also for a path that names a
  // folder, a FIFO or a device, without waiting on it.
  static LibraryHandle LoadLibraryA(std::string_view path);
  // nullptr when the library has no such export or the handle is 0.
  static ProcAddress GetProcAddress(LibraryHandle library, std::string_view exportName);
  // True when the system reports success.
  static bool FreeLibrary(LibraryHandle library) noexcept;
};

}  // namespace Velmar::Platform
