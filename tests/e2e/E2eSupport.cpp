/*
 * Gives the end-to-end tests this process's id and program path through platform calls, the paths
 * of the built proxy and client, and a ProxyProcess that starts the proxy as a child process and
 * connects to it.
 */
#include "E2eSupport.h"

#include "ServerTestSupport.h"
#include "VendorLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <climits>
#endif

namespace EndToEnd {

int32_t OwnProcessId() {
#ifdef _WIN32
  return static_cast<int32_t>(GetCurrentProcessId());
#else
  return static_cast<int32_t>(getpid());
#endif
}

std::string OwnProgramPath() {
#ifdef _WIN32
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // GetModuleFileNameA returns the number of characters copied, so the string takes only those.
  return std::string(path, length);
#else
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminating zero and returns -1 on failure, which gives an empty path.
  return std::string(path, length > 0 ? static_cast<size_t>(length) : 0);
#endif
}

std::string ProxyProgramPath() { return TestSupport::LibraryPath(TARVIK32_PROGRAM); }

std::string ClientProgramPath() { return TestSupport::LibraryPath(TARVIK32_CLIENT_PROGRAM); }

ProxyProcess::ProxyProcess(const std::vector<std::string>& arguments, std::optional<size_t> linesToRead)
    : process_(std::make_unique<TestSupport::ChildProcess>(ProxyProgramPath(), arguments, linesToRead)) {}

Tarvik32Client::ProxyClient ProxyProcess::Connect(int32_t port) { return TestSupport::ConnectWhenListening(port); }

}  // namespace EndToEnd
