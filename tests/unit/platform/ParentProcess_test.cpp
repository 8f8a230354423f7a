// The parent-process watch: a process that is not running is refused, and the exit of a
// watched process is reported once. On Linux also the state check that the watch polls where
// pidfd_open is missing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ParentProcess.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/posix/ProcessState.h"
#endif

namespace Velmar::Platform {
namespace {

TEST(ParentProcess, RefusesAProcessThatIsNotRunning) {
  EXPECT_FALSE(ParentProcess::Watch(0x7FFFFFF0, [] {}));
}

#ifndef _WIN32
// Starts a child that ends when the test closes `release`, not after a time: what the test does
// with it happens while it still runs, however slow the machine. A child given a name has taken
// it (PR_SET_NAME) when this returns. -1 when the child cannot be started.
pid_t StartChildUntilReleased(int& release, const char* name = nullptr) {
  int ready[2];
  int hold[2];
  if (pipe(ready) != 0) return -1;
  if (pipe(hold) != 0) {
    close(ready[0]);
    close(ready[1]);
    return -1;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(hold[1]);
    if (name != nullptr) prctl(PR_SET_NAME, name);
    close(ready[1]);
    char byte;
    while (read(hold[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  // The read ends when the child has closed its end of the pipe, after taking its name.
  char byte;
  while (child > 0 && read(ready[0], &byte, 1) > 0) {
  }
  close(ready[0]);
  release = hold[1];
  return child;
}

TEST(ParentProcess, ReportsTheExitOfAWatchedProcess) {
  int release = -1;
  const pid_t child = StartChildUntilReleased(release);
  ASSERT_GT(child, 0);
  std::atomic<int> calls{0};
  ASSERT_TRUE(ParentProcess::Watch(child, [&calls] { ++calls; }));
  EXPECT_EQ(calls.load(), 0);
  close(release);
  int status = 0;
  waitpid(child, &status, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (calls.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A second report would follow the first closely: 100 ms to show it, none to hide it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(calls.load(), 1);
}

std::string CommandNameOf(pid_t pid) {
  std::string name;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
  return name;
}

// A zombie (a child that has exited and is not collected yet) still answers kill(pid, 0); the
// state check must take it for ended. The second name puts a false state letter ("Z") right
// after the first ')' of /proc/<pid>/stat, where a parser that stops there would read it for
// the running child.
TEST(ParentProcess, StateCheckTellsARunningChildFromAZombie) {
  if (access("/proc/self/stat", R_OK) != 0) GTEST_SKIP() << "no /proc: only kill(pid, 0) is left";
  for (const char* name : {"plainchild", "a) Z (b"}) {
    SCOPED_TRACE(name);
    int release = -1;
    const pid_t child = StartChildUntilReleased(release, name);
    ASSERT_GT(child, 0);
    EXPECT_EQ(CommandNameOf(child), name);
    EXPECT_TRUE(Posix::ProcessIsRunning(child));

    close(release);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(kill(child, 0), 0) << "the zombie is still there to be found";
    EXPECT_FALSE(Posix::ProcessIsRunning(child));
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(Posix::ProcessIsRunning(child)) << "collected";
  }
}
#endif

TEST(ParentProcess, WatchesTheRunningTestProcessWithoutFiring) {
#ifdef _WIN32
  const int32_t self = static_cast<int32_t>(GetCurrentProcessId());
#else
  const int32_t self = static_cast<int32_t>(getpid());
#endif
  std::atomic<int> calls{0};
  // The callback may only run after this process has ended, which it never sees.
  EXPECT_TRUE(ParentProcess::Watch(self, [&calls] { ++calls; }));
  // A watch that fired at once (on a process it wrongly took for ended) shows within 50 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace Velmar::Platform
