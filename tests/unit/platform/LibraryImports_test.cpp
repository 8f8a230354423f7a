// Loading a library by path, resolving exports by name and unloading, against the test library
// with the 04.04 export set.
#include <gtest/gtest.h>

#include "TestLibraryPath.h"
#include "platform/LibraryImports.h"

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
  for (const std::string& path : {std::string(), kV404 + ".missing", directory}) {
    EXPECT_EQ(LibraryImports::LoadLibraryA(path), 0u) << path;
  }
  // No library: nothing is searched elsewhere, and nothing is freed.
  EXPECT_EQ(LibraryImports::GetProcAddress(0, "malloc"), nullptr);
  EXPECT_FALSE(LibraryImports::FreeLibrary(0));
}

}  // namespace
}  // namespace Velmar::Platform
