// The parent-process watch: a process that is not running is refused, and the exit of a
// watched process is reported once. On Linux also the state check that the watch polls where
// pidfd_open is missing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/ParentProcess.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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
// Which thread of the child waits for the release: its main thread, or a second thread after the
// main thread has ended (as by pthread_exit), which leaves /proc/<child>/stat showing a zombie's
// state for a process that still runs; or its main thread while other threads keep starting and
// ending beside it.
enum class Waiter { MainThread, SecondThread, MainThreadAmongPassingThreads };

void* WaitForRelease(void* hold) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(hold));
  char byte;
  while (read(fd, &byte, 1) > 0) {
  }
  return nullptr;
}

void* EndAtOnce(void*) { return nullptr; }

// Threads that start and end at once, four at a time, until the release: the process's thread
// list never rests, while its main thread lives throughout.
void PassThreadsUntilReleased(int hold) {
  pollfd released{hold, POLLIN, 0};
  while (poll(&released, 1, 0) == 0) {
    pthread_t passing[4];
    int started = 0;
    while (started < 4 && pthread_create(&passing[started], nullptr, EndAtOnce, nullptr) == 0) ++started;
    for (int i = 0; i < started; ++i) pthread_join(passing[i], nullptr);
  }
}

// Starts a child that ends when the test closes `release`, not after a time: what the test does
// with it happens while it still runs, however slow the machine. A child given a name has taken
// it (PR_SET_NAME) when this returns, and so has its second thread, which starts before. -1 when
// the child cannot be started.
pid_t StartChildUntilReleased(int& release, const char* name = nullptr, Waiter waiter = Waiter::MainThread) {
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
    void* const holdEnd = reinterpret_cast<void*>(static_cast<intptr_t>(hold[0]));
    if (waiter == Waiter::SecondThread) {
      pthread_t second;
      if (pthread_create(&second, nullptr, WaitForRelease, holdEnd) != 0) _exit(1);
      close(ready[1]);
      // What pthread_exit ends with: the exit system call ends the calling thread alone. Before
      // that, pthread_exit unwinds the stack, into the test's frames, where GoogleTest's catch
      // (...) would swallow the unwinding and abort the child. The process ends with its last
      // thread, when the second one returns.
      syscall(SYS_exit, 0);
    }
    close(ready[1]);
    if (waiter == Waiter::MainThreadAmongPassingThreads) {
      PassThreadsUntilReleased(hold[0]);
      _exit(0);
    }
    WaitForRelease(holdEnd);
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

// A process whose main thread has ended (pthread_exit) runs on in its other threads, though
// /proc/<pid>/stat shows the state of that first thread: Z. It ends with its last thread.
TEST(ParentProcess, StateCheckTakesAProcessWithoutItsMainThreadForRunning) {
  if (access("/proc/self/stat", R_OK) != 0) GTEST_SKIP() << "no /proc: only kill(pid, 0) is left";
  const char* const name = "exitedmain";
  int release = -1;
  const pid_t child = StartChildUntilReleased(release, name, Waiter::SecondThread);
  ASSERT_GT(child, 0);
  // The main thread ends on its own after the child is ready, at no moment this test can wait
  // for: poll its state. Clock from the child being ready; 30 s leave room for a loaded machine
  // and for emulation, where this takes milliseconds at full speed.
  const std::string zombieMain = "(" + std::string(name) + ") Z ";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string stat;
  while (stat.find(zombieMain) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::getline(std::ifstream("/proc/" + std::to_string(child) + "/stat"), stat);
  }
  ASSERT_NE(stat.find(zombieMain), std::string::npos) << "the main thread has not ended: " << stat;
  EXPECT_TRUE(Posix::ProcessIsRunning(child)) << "the second thread still runs";

  close(release);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(Posix::ProcessIsRunning(child)) << "every thread has ended";
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(Posix::ProcessIsRunning(child)) << "collected";
}

// A thread that ends between the opening of its stat file and the read leaves a file whose read
// fails (ESRCH): a thread the check cannot tell about, never an error. The child's main thread
// lives throughout while other threads start and end beside it, so that some of many checks
// land in that gap; every one must say running, and none may throw. (The parent watch polls
// this check: an exception there would end the proxy.)
TEST(ParentProcess, StateCheckOfAProcessWhoseThreadsComeAndGoIsRunningAndNeverThrows) {
  if (access("/proc/self/stat", R_OK) != 0) GTEST_SKIP() << "no /proc: only kill(pid, 0) is left";
  int release = -1;
  const pid_t child = StartChildUntilReleased(release, "passingthreads", Waiter::MainThreadAmongPassingThreads);
  ASSERT_GT(child, 0);
  int thrown = 0;
  int ended = 0;
  std::string firstError;
  for (int check = 0; check < 5000; ++check) {
    try {
      if (!Posix::ProcessIsRunning(child)) ++ended;
    } catch (const std::exception& error) {
      if (thrown++ == 0) firstError = error.what();
    }
  }
  close(release);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_EQ(thrown, 0) << "of 5000 checks; the first: " << firstError;
  EXPECT_EQ(ended, 0) << "of 5000 checks took the running child for ended";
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
