// The parent-process watch: a process that is not running is refused, and the exit of a
// watched process is reported once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ParentProcess.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace Velmar::Platform {
namespace {

TEST(ParentProcess, RefusesAProcessThatIsNotRunning) {
  EXPECT_FALSE(ParentProcess::Watch(0x7FFFFFF0, [] {}));
}

#ifndef _WIN32
TEST(ParentProcess, ReportsTheExitOfAWatchedProcess) {
  // The child ends when the test closes the pipe, not after a time: the watch is surely set up
  // while the child still runs, however slow the machine.
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(release[1]);
    char byte;
    while (read(release[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(release[0]);
  std::atomic<int> calls{0};
  ASSERT_TRUE(ParentProcess::Watch(child, [&calls] { ++calls; }));
  EXPECT_EQ(calls.load(), 0);
  close(release[1]);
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
