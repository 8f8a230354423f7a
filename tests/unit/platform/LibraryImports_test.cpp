// Loading a library by path, resolving exports by name and unloading, against the test library
// with the 04.04 export set.
#include <gtest/gtest.h>

#include <string>

#include "TemporaryFolder.h"
#include "TestLibraryPath.h"
#include "platform/LibraryImports.h"

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Velmar::Platform {
namespace {

const std::string kV404 = TestSupport::LibraryPath(J2534_EXPORTS_V404_PATH);

TEST(LibraryImports, LoadsResolvesAndFrees) {
  const LibraryHandle library = LibraryImports::LoadLibraryA(kV404);
  ASSERT_NE(library, 0u);
  // Undecorated names, also for the stdcall exports of a Windows library.
  EXPECT_NE(LibraryImports::GetProcAddress(library, "PassThruOpen"), nullptr);
  EXPECT_NE(LibraryImports::GetProcAddress(library, "PassThruConnect"), nullptr);
  EXPECT_EQ(LibraryImports::GetProcAddress(library, "PassThruQueueMsgs"), nullptr);
  EXPECT_EQ(LibraryImports::GetProcAddress(library, "PassThruOpen@8"), nullptr);
  EXPECT_EQ(LibraryImports::GetProcAddress(library, ""), nullptr);
  EXPECT_TRUE(LibraryImports::FreeLibrary(library));
}

TEST(LibraryImports, WhatCannotBeLoadedGivesZero) {
  const std::string directory = kV404.substr(0, kV404.find_last_of("/\\"));
#ifndef _WIN32
  // What a POSIX loader would open and then wait on for good, where a Windows loader refuses at
  // once: a FIFO without a writer (in open) and a terminal without input (in read).
  const TestSupport::TemporaryFolder folder("library-imports");
  const std::string fifo = (folder.Path() / "j2534.so").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0) << "no pseudo-terminal";
  ASSERT_TRUE(grantpt(terminal) == 0 && unlockpt(terminal) == 0);
  const std::string terminalPath = ptsname(terminal);
#endif
  for (const std::string& path : {std::string(), kV404 + ".missing", directory,
#ifndef _WIN32
                                  fifo, terminalPath,
#endif
       }) {
    EXPECT_EQ(LibraryImports::LoadLibraryA(path), 0u) << path;
  }
#ifndef _WIN32
  close(terminal);
#endif
  // No library: nothing is searched elsewhere, and nothing is freed.
  EXPECT_EQ(LibraryImports::GetProcAddress(0, "malloc"), nullptr);
  EXPECT_FALSE(LibraryImports::FreeLibrary(0));
}

#ifndef _WIN32
// Links are followed: a link to the library is not refused as something other than a file.
TEST(LibraryImports, LoadsThroughALink) {
  const TestSupport::TemporaryFolder folder("library-imports");
  const std::string link = (folder.Path() / "j2534.so").string();
  ASSERT_EQ(symlink(kV404.c_str(), link.c_str()), 0);
  const LibraryHandle library = LibraryImports::LoadLibraryA(link);
  ASSERT_NE(library, 0u);
  EXPECT_TRUE(LibraryImports::FreeLibrary(library));
}
#endif

}  // namespace
}  // namespace Velmar::Platform
