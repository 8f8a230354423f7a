// Whether a process runs, told from its threads' states where no pidfd can watch it (kernels
// before 5.3).
#pragma once

#include <sys/types.h>

namespace Velmar::Platform::Posix {

// True while any thread of the process has not ended: the states in /proc/<pid>/task/<tid>/stat
// decide, not the state of its first thread, which is a zombie once it has called pthread_exit
// while the others run on. False for a process whose threads have all ended, even one its parent
// has not collected yet (a zombie, which kill(pid, 0) still finds). kill(pid, 0) decides only
// where /proc cannot be read. A thread whose state cannot be read (one that ends meanwhile) is left
// out; no failure to read raises an exception.
bool ProcessIsRunning(pid_t pid);

// Whether a process with that id exists, as kill(pid, 0) tells: a zombie too.
bool ProcessIdExists(pid_t pid);

}  // namespace Velmar::Platform::Posix
