// Dynamic libraries on POSIX systems: dlopen, dlsym, dlclose. Symbols are bound at load time and
// kept local to the library, as a Windows loader does.
#include "platform/LibraryImports.h"

#include <dlfcn.h>

#include <string>

#include "platform/AnsiText.h"

namespace Velmar::Platform {

LibraryHandle LibraryImports::LoadLibraryA(std::string_view path) {
  // dlopen reads an empty path as the main program; a Windows loader refuses it.
  if (path.empty()) return 0;
  const std::string nativePath = ToAnsi(path);
  return reinterpret_cast<LibraryHandle>(dlopen(nativePath.c_str(), RTLD_NOW | RTLD_LOCAL));
}

ProcAddress LibraryImports::GetProcAddress(LibraryHandle library, std::string_view exportName) {
  // A null handle would make dlsym search every loaded object.
  if (library == 0) return nullptr;
  const std::string name = ToAnsi(exportName);
  void* address = dlsym(reinterpret_cast<void*>(library), name.c_str());
  return reinterpret_cast<ProcAddress>(address);
}

bool LibraryImports::FreeLibrary(LibraryHandle library) noexcept {
  if (library == 0) return false;
  return dlclose(reinterpret_cast<void*>(library)) == 0;
}

}  // namespace Velmar::Platform
