/*
 * Polls the child every 10 ms without blocking until patienceMs is used up, then sends SIGKILL and
 * reaps it with a blocking wait.
 */
#include "ChildExit.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Tarvik32Bench {

void AwaitChildExit(pid_t child, int32_t patienceMs) {
  int status = 0;
  for (int32_t waited = 0; waited < patienceMs; waited += 10) {
    if (::waitpid(child, &status, WNOHANG) == child) return;
    ::usleep(10000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
}

}  // namespace Tarvik32Bench
