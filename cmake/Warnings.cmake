# Warnings for the project's own code, treated as errors. Third-party code (GoogleTest, expat)
# is built without this target.
add_library(tarvik_warnings INTERFACE)
target_compile_options(tarvik_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Werror)
