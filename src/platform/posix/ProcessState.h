// Whether a process runs, told from its state where no pidfd can watch it (kernels before 5.3).
#pragma once

#include <sys/types.h>

namespace Velmar::Platform::Posix {

// False for a process that has exited, even one its parent has not collected yet (a zombie,
// which kill(pid, 0) still finds): the state in /proc/<pid>/stat decides, and kill(pid, 0) only
// where that cannot be read.
bool ProcessIsRunning(pid_t pid);

}  // namespace Velmar::Platform::Posix
