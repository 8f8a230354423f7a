// tarvik32: the proxy's console program. It parses the command line, watches the parent
// process, chooses the log, starts the server and waits until the accept loop has ended.
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "host/ConsoleLog.h"
#include "host/Log.h"
#include "host/ProcessArguments.h"
#include "platform/ParentProcess.h"
#include "proxy/server/PassThruDeviceServer.h"

namespace Velmar::J2534::Proxy::Server {

class Program {
 public:
  static constexpr int ParentExitGracePeriod = 10000;

  static int Main(std::span<const std::string> arguments);
  static void WatchParentProcess(int32_t processId);
  [[noreturn]] static void OnParentProcessExited();

 private:
  // The error lines of the parent watch go to the log of the run; those that come before the
  // log is chosen (the watch starts first) wait for it.
  struct WatchErrors {
    std::mutex Mutex;
    ILog* Log = nullptr;
    std::vector<std::string> Waiting;
  };
  static WatchErrors& ParentWatchErrors() {
    static WatchErrors errors;
    return errors;
  }
  static void LogParentWatchError(std::string_view line);
  static void LogParentWatchErrorsTo(ILog& log);

  // Created once, whichever of Main and the parent-exit handler needs it first.
  static std::stop_source& Cancellation() {
    static std::stop_source source;
    return source;
  }
};

int Program::Main(std::span<const std::string> arguments) {
  // A parent that stops reading the console must not end the proxy at its next log line.
  Platform::IgnoreBrokenPipes();
  const ProcessArguments parsed = ProcessArguments::Parse(arguments);
  WatchParentProcess(parsed.ParentProcessId);
  Platform::RaiseTimerResolution();

  // Never destroyed: the parent-exit handler may end the process while the server still runs.
  ILog* log = parsed.IsDebug ? static_cast<ILog*>(new ConsoleLog()) : static_cast<ILog*>(new Log());
  parsed.Print(*log);
  LogParentWatchErrorsTo(*log);
  try {
    auto* server = new PassThruDeviceServer(*log);
    server->Start(parsed.TcpPort, Cancellation().get_token()).wait();
  } catch (const std::exception& error) {
    log->Error(error.what());
    return 1;
  }
  return 0;
}

void Program::WatchParentProcess(int32_t processId) {
  if (processId <= 0) return;
  if (!Platform::ParentProcess::Watch(processId, [] { OnParentProcessExited(); },
                                      [](std::string_view line) { LogParentWatchError(line); })) {
    // No such process: end before anything is logged.
    Platform::ExitProcess(2);
  }
}

void Program::LogParentWatchError(std::string_view line) {
  WatchErrors& errors = ParentWatchErrors();
  const std::lock_guard lock(errors.Mutex);
  if (errors.Log != nullptr) {
    errors.Log->Error(line);
  } else {
    errors.Waiting.emplace_back(line);
  }
}

void Program::LogParentWatchErrorsTo(ILog& log) {
  WatchErrors& errors = ParentWatchErrors();
  const std::lock_guard lock(errors.Mutex);
  errors.Log = &log;
  for (const std::string& line : errors.Waiting) log.Error(line);
  errors.Waiting.clear();
}

void Program::OnParentProcessExited() {
  Cancellation().request_stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(ParentExitGracePeriod));
  Platform::ExitProcess(0);
}

}  // namespace Velmar::J2534::Proxy::Server

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const int code = Velmar::J2534::Proxy::Server::Program::Main(arguments);
  Velmar::Platform::ExitProcess(code);
}
