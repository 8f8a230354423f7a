// The state of a process from /proc, with kill(pid, 0) as the last resort.
#include "platform/posix/ProcessState.h"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

namespace Velmar::Platform::Posix {
namespace {

// The state letter of /proc/<pid>/stat, or 0 when it cannot be read. The state is the field
// after the command name, which stands in parentheses and may itself hold blanks and
// parentheses: it follows the last ')'.
char StateOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  const size_t state = text.find_first_not_of(' ', nameEnd + 1);
  return state == std::string::npos ? 0 : text[state];
}

}  // namespace

bool ProcessIsRunning(pid_t pid) {
  // Z: exited, not yet collected; X: being removed.
  if (const char state = StateOf(pid)) return state != 'Z' && state != 'X';
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace Velmar::Platform::Posix
