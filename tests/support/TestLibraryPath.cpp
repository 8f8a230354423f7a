/*
 * Off Windows the path passes unchanged; on Windows a leading slash gains a Z: prefix and each
 * slash becomes a backslash.
 */
#include "TestLibraryPath.h"

#include <algorithm>

namespace TestSupport {

std::string LibraryPath(std::string_view buildPath) {
  std::string path(buildPath);
#ifdef _WIN32
  if (!path.empty() && path.front() == '/') path.insert(0, "Z:");
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

}  // namespace TestSupport
