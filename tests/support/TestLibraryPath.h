// Paths of the libraries and programs built next to the tests, in the form the platform takes.
#pragma once

#include <string>
#include <string_view>

namespace TestSupport {

// A path as the build gives it. Under wine a Unix path /a/b.dll is reached through drive Z: as
// Z:\a\b.dll; elsewhere the path stays as it is.
std::string LibraryPath(std::string_view buildPath);

}  // namespace TestSupport
