// Console output shared by both platforms: whole lines on the standard output, flushed at once
// so that a parent reading the pipe sees each line as it is logged.
#include "platform/Console.h"

#include <cstdio>

namespace Velmar::Platform {

void Console::WriteLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace Velmar::Platform
