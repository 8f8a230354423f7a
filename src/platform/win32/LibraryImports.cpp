// Dynamic libraries on Windows: LoadLibraryA, GetProcAddress, FreeLibrary with ANSI texts.
#include "platform/LibraryImports.h"

#include <windows.h>

#include <string>

#include "platform/AnsiText.h"

namespace Velmar::Platform {

// The UTF-8 path reaches the system in the ANSI code page through ToAnsi. A failed load yields 0,
// which GetProcAddress and FreeLibrary below both take as no library.
LibraryHandle LibraryImports::LoadLibraryA(std::string_view path) {
  const std::string nativePath = ToAnsi(path);
  return reinterpret_cast<LibraryHandle>(::LoadLibraryA(nativePath.c_str()));
}

ProcAddress LibraryImports::GetProcAddress(LibraryHandle library, std::string_view exportName) {
  // A zero handle, such as the result of a failed load, finds nothing without asking the system.
  if (library == 0) return nullptr;
  const std::string name = ToAnsi(exportName);
  FARPROC address = ::GetProcAddress(reinterpret_cast<HMODULE>(library), name.c_str());
  return reinterpret_cast<ProcAddress>(address);
}

bool LibraryImports::FreeLibrary(LibraryHandle library) noexcept {
  // Freeing no library reports failure.
  if (library == 0) return false;
  return ::FreeLibrary(reinterpret_cast<HMODULE>(library)) != FALSE;
}

}  // namespace Velmar::Platform
