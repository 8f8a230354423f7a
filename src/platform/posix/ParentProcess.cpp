// Parent watch on Linux: a pidfd becomes readable when the process exits; where pidfd_open is
// missing, the process's state is polled (ProcessState.h).
#include "platform/ParentProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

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

}  // namespace

bool ParentProcess::Watch(int32_t processId, std::function<void()> onExit) {
  const pid_t pid = static_cast<pid_t>(processId);
  const int pidfd = OpenPidFd(pid);
  if (pidfd < 0) {
    if (errno == ESRCH || !Posix::ProcessIsRunning(pid)) return false;
    std::thread([pid, onExit = std::move(onExit)] {
      while (Posix::ProcessIsRunning(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
