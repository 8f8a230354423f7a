// Entry point of the end-to-end tests. Started with --sleep-ms N the program only sleeps: the
// tests start it as a stand-in parent process whose exit the proxy must notice.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "E2eSupport.h"
#include "SimLibrary.h"
#include "SkipReport.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--sleep-ms") == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  // The proxies the tests start inherit the environment.
  TestSupport::SetScenarioVariable("");
  testing::InitGoogleTest(&argc, argv);
  TestSupport::ReportSkippedTests();
  return RUN_ALL_TESTS();
}
