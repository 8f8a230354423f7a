// The state of a process from the states of its threads in /proc, with kill(pid, 0) as the last
// resort.
#include "platform/posix/ProcessState.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace Velmar::Platform::Posix {
namespace {

// The state letter of a stat file of /proc, or 0 when it cannot be read. A thread that ends
// between the open and the read leaves a file whose read fails (ESRCH): read with plain system
// calls, that is a state we cannot tell, not an error. The state is the field after the command
// name, which stands in parentheses and may itself hold blanks and parentheses: it follows the
// last ')'. The name ends within the first hundred bytes or so, and no later field holds a ')',
// so the first read, which /proc serves from the whole line, is enough.
char StateIn(const std::string& statPath) {
  const int file = open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  char text[512];
  ssize_t count;
  do {
    count = read(file, text, sizeof text);
  } while (count < 0 && errno == EINTR);
  close(file);
  if (count <= 0) return 0;
  const std::string_view content(text, static_cast<size_t>(count));
  const size_t nameEnd = content.rfind(')');
  if (nameEnd == std::string_view::npos) return 0;
  const size_t state = content.find_first_not_of(' ', nameEnd + 1);
  return state == std::string_view::npos ? 0 : content[state];
}

}  // namespace

bool ProcessIdExists(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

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
      // Z: ended, not yet collected; X: being removed. One thread that runs is enough.
      if (state != 'Z' && state != 'X') {
        running = true;
        break;
      }
    }
    closedir(folder);
    if (read) return running;
  }
  return ProcessIdExists(pid);
}

}  // namespace Velmar::Platform::Posix
