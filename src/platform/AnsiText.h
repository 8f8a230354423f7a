// Texts in the system's ANSI code page: the single-byte encoding in which J2534 libraries and the
// library loader exchange texts. The system's own texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace Velmar::Platform {

// UTF-8 text to the ANSI code page. A character without an exact mapping takes its best-fit
// replacement or the code page's default character; the conversion never fails. Where the
// platform's narrow encoding is UTF-8 the text passes unchanged.
std::string ToAnsi(std::string_view text);

// Bytes in the ANSI code page (without a terminator) to UTF-8 text; never invalid UTF-8. Where
// the narrow encoding is UTF-8, bytes that are valid UTF-8 pass unchanged and any other text is
// read as Windows-1252 (vendor libraries are mostly written for Windows).
std::string FromAnsi(std::string_view bytes);

}  // namespace Velmar::Platform
