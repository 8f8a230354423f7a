// Console on POSIX systems: ANSI colour escapes, only when the standard output is a terminal.
#include "platform/Console.h"

#include <unistd.h>

#include <cstdio>

namespace Velmar::Platform {
namespace {
bool IsTerminal() {
  static const bool terminal = isatty(STDOUT_FILENO) == 1;
  return terminal;
}
}  // namespace

void Console::SetErrorColour() {
  if (IsTerminal()) std::fputs("\x1b[91m", stdout);  // bright red
}

void Console::RestoreColours() {
  if (IsTerminal()) std::fputs("\x1b[0m", stdout);
}

}  // namespace Velmar::Platform
