// Dynamic libraries on POSIX systems: dlopen, dlsym, dlclose. Symbols are bound at load time and
// kept local to the library, as a Windows loader does.
#include "platform/LibraryImports.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

#include "platform/AnsiText.h"

namespace Velmar::Platform {

namespace {

// True when the path names something other than a regular file, links followed: a folder, a FIFO
// or a device. dlopen would open a FIFO and read a device and could wait there for good (for a
// writer, for input); a Windows loader refuses them at once. Only a path with a '/' is opened as
// it stands: a bare name is searched for in the library folders, and a file of that name in the
// current folder is not what would be loaded, so it is left to dlopen, as is a path that names
// nothing (dlopen fails on it).
bool NamesSomethingButAFile(const std::string& nativePath) {
  if (nativePath.find('/') == std::string::npos) return false;
  struct stat entry;
  return stat(nativePath.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode);
}

}  // namespace

LibraryHandle LibraryImports::LoadLibraryA(std::string_view path) {
  // dlopen reads an empty path as the main program; a Windows loader refuses it.
  if (path.empty()) return 0;
  const std::string nativePath = ToAnsi(path);
  if (NamesSomethingButAFile(nativePath)) return 0;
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
