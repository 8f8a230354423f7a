// Parent watch on Windows: a wait on the process handle on a thread of its own.
#include "platform/ParentProcess.h"

#include <windows.h>
#include <timeapi.h>

#include <cstdio>
#include <thread>

namespace Velmar::Platform {

// The wait on the handle has no failure to report: onError is not needed here.
bool ParentProcess::Watch(int32_t processId, std::function<void()> onExit, std::function<void(std::string_view)>) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
  if (process == nullptr) return false;
  // A process that has exited can still be opened while anything holds a handle to it; its
  // handle is signalled already: it is not running.
  if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) {
    CloseHandle(process);
    return false;
  }
  std::thread([process, onExit = std::move(onExit)] {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    onExit();
  }).detach();
  return true;
}

void ExitProcess(int exitCode) {
  std::fflush(nullptr);
  ::ExitProcess(static_cast<UINT>(exitCode));
}

void RaiseTimerResolution() { timeBeginPeriod(1); }

// A write to a closed pipe is an error of that write on Windows already.
void IgnoreBrokenPipes() {}

}  // namespace Velmar::Platform
