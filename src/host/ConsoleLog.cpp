/*
 * Writes log lines to the console under one mutex: Info restores the default colours before its
 * line, Error switches to the error colour.
 */
#include "host/ConsoleLog.h"

#include "platform/Console.h"

namespace Velmar::J2534::Proxy::Server {

// The lock keeps another thread's colour change from landing between this colour reset and the
// line it belongs to.
void ConsoleLog::Info(std::string_view line) {
  std::lock_guard lock(mutex_);
  Platform::Console::RestoreColours();
  Platform::Console::WriteLine(line);
}

void ConsoleLog::Error(std::string_view line) {
  std::lock_guard lock(mutex_);
  Platform::Console::SetErrorColour();
  Platform::Console::WriteLine(line);
}

}  // namespace Velmar::J2534::Proxy::Server
