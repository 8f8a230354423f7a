// Parent watch on Linux: a pidfd becomes readable when the process exits; where pidfd_open is
// missing (kernels before 5.3, or filtered), the process's state is polled (ProcessState.h).
#include "platform/ParentProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "platform/posix/ProcessState.h"

namespace Velmar::Platform {
namespace {

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// The check the watch polls without a pidfd: the process's threads' states. That check raises
// nothing of its own, but should anything go wrong in it (memory, say), the error is reported
// once and from then on the process counts as running while its id exists (kill(pid, 0)).
class StateCheck {
 public:
  StateCheck(pid_t pid, std::function<void(std::string_view)> onError) : pid_(pid), onError_(std::move(onError)) {}

  bool Running() noexcept {
    if (!byIdOnly_) {
      try {
        return Posix::ProcessIsRunning(pid_);
      } catch (const std::exception& error) {
        Report(error.what());
      } catch (...) {
        Report("an unknown error");
      }
      byIdOnly_ = true;
    }
    return Posix::ProcessIdExists(pid_);
  }

 private:
  void Report(const char* what) noexcept {
    try {
      if (onError_) {
        onError_("Parent process watch: the state of process " + std::to_string(pid_) + " cannot be read (" + what +
                 "); from now on it counts as running while its process id exists");
      }
    } catch (...) {
      // Nothing is left to tell it to; the watch goes on.
    }
  }

  pid_t pid_;
  std::function<void(std::string_view)> onError_;
  bool byIdOnly_ = false;
};

}  // namespace

bool ParentProcess::Watch(int32_t processId, std::function<void()> onExit,
                          std::function<void(std::string_view)> onError) {
  const pid_t pid = static_cast<pid_t>(processId);
  const int pidfd = OpenPidFd(pid);
  if (pidfd < 0) {
    if (errno == ESRCH) return false;
    StateCheck check(pid, std::move(onError));
    if (!check.Running()) return false;
    std::thread([check = std::move(check), onExit = std::move(onExit)]() mutable {
      while (check.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      onExit();
    }).detach();
    return true;
  }
  // A process that has exited but is not yet collected by its parent (a zombie) still has a
  // pidfd, one that is readable at once: it is not running.
  pollfd exited{pidfd, POLLIN, 0};
  if (poll(&exited, 1, 0) > 0) {
    close(pidfd);
    return false;
  }
  std::thread([pidfd, onExit = std::move(onExit)] {
    pollfd entry{pidfd, POLLIN, 0};
    while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
    close(pidfd);
    onExit();
  }).detach();
  return true;
}

void ExitProcess(int exitCode) {
  std::fflush(nullptr);
  _exit(exitCode);
}

void RaiseTimerResolution() {}

// SIGPIPE's default action ends the process; ignored, the write fails with EPIPE instead.
void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace Velmar::Platform
