// ANSI texts on POSIX systems: the narrow encoding is UTF-8, so texts pass unchanged.
#include "platform/AnsiText.h"

namespace Velmar::Platform {

std::string ToAnsi(std::string_view text) { return std::string(text); }

std::string FromAnsi(std::string_view bytes) { return std::string(bytes); }

}  // namespace Velmar::Platform
