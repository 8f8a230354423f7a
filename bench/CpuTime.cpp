/*
 * Sums the first schedstat field, nanoseconds run on a CPU, over each thread listed under
 * /proc/<pid>/task, so a multithreaded process is counted whole.
 */
#include "CpuTime.h"

#include <dirent.h>

#include <cstdio>
#include <string>

namespace Tarvik32Bench {

std::chrono::nanoseconds ProcessCpuTime(pid_t process) {
  const std::string tasks = "/proc/" + std::to_string(process) + "/task";
  DIR* directory = ::opendir(tasks.c_str());
  // A process that has ended or cannot be read yields zero instead of an error.
  if (directory == nullptr) return {};
  long long total = 0;
  while (const dirent* entry = ::readdir(directory)) {
    // Skips the . and .. entries.
    if (entry->d_name[0] == '.') continue;
    // schedstat: time on a CPU (ns), time waiting to run (ns), time slices.
    const std::string path = tasks + "/" + entry->d_name + "/schedstat";
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
      long long running = 0;
      if (std::fscanf(file, "%lld", &running) == 1) total += running;
      std::fclose(file);
    }
  }
  ::closedir(directory);
  return std::chrono::nanoseconds(total);
}

}  // namespace Tarvik32Bench
