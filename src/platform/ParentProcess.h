// The watch on the process that started the proxy: does it run, and a callback on a thread of
// its own when it exits (an exit that happened before the watch began is reported too).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace Velmar::Platform {

class ParentProcess {
 public:
  ParentProcess() = delete;

  // Starts watching the process; false when no process with that id is running. The callback
  // runs once, on a detached thread, after the process has exited. No failure of the watch
  // raises an exception: an unexpected one goes to onError (on the calling thread or on the
  // watch's own), and the watch goes on as well as it still can.
  static bool Watch(int32_t processId, std::function<void()> onExit,
                    std::function<void(std::string_view)> onError = {});
};

// Ends the process with an exit code as a normal exit: buffered output is flushed; no abort.
[[noreturn]] void ExitProcess(int exitCode);

// Makes short sleeps as short as asked (1 ms timer resolution) for the life of the process.
void RaiseTimerResolution();

// Makes a write to a pipe whose reader has gone (a console that nobody reads any more) fail as
// that write's own error instead of ending the process. Call it before the first write.
void IgnoreBrokenPipes();

}  // namespace Velmar::Platform
