// The state of a process from the states of its threads in /proc, with kill(pid, 0) as the last
// resort.
#include "platform/posix/ProcessState.h"

#include <dirent.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

namespace Velmar::Platform::Posix {
namespace {

// The state letter of a stat file of /proc, or 0 when it cannot be read. The state is the field
// after the command name, which stands in parentheses and may itself hold blanks and
// parentheses: it follows the last ')'.
char StateIn(const std::string& statPath) {
  std::ifstream file(statPath);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  const size_t state = text.find_first_not_of(' ', nameEnd + 1);
  return state == std::string::npos ? 0 : text[state];
}

}  // namespace

bool ProcessIsRunning(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  if (DIR* folder = opendir(tasks.c_str())) {
    bool read = false;
    bool running = false;
    while (const dirent* task = readdir(folder)) {
      if (task->d_name[0] == '.') continue;
      // A thread that has ended since the listing leaves no state to read.
      const char state = StateIn(tasks + task->d_name + "/stat");
      if (state == 0) continue;
      read = true;
      // Z: ended, not yet collected; X: being removed.
      if (state != 'Z' && state != 'X') running = true;
    }
    closedir(folder);
    if (read) return running;
  }
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace Velmar::Platform::Posix
