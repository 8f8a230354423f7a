# 32-bit x86 Linux with clang, for the fuzz build (fuzz/): the linux-x86 toolchain with clang in
# place of gcc. libFuzzer and the sanitizers come with clang, their i386 runtimes with Debian's
# libclang-rt package.
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-x86.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
