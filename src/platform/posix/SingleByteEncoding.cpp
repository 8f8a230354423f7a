// Single-byte encodings on POSIX systems: the system offers no code page tables of its own.
#include "platform/SingleByteEncoding.h"

namespace Velmar::Platform {

std::optional<SingleByteEncoding::Table> SingleByteEncoding::FromSystem(std::string_view) { return std::nullopt; }

}  // namespace Velmar::Platform
