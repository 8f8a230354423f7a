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
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    usleep(100 * 1000);
    _exit(0);
  }
  std::atomic<int> calls{0};
  ASSERT_TRUE(ParentProcess::Watch(child, [&calls] { ++calls; }));
  EXPECT_EQ(calls.load(), 0);
  int status = 0;
  waitpid(child, &status, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (calls.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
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
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace Velmar::Platform
