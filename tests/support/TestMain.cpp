// Entry point shared by every unit test program.
#include <gtest/gtest.h>

#include "SimLibrary.h"
#include "SkipReport.h"

static_assert(sizeof(void*) == 4, "the tests run the 32-bit builds only");

int main(int argc, char** argv) {
  TestSupport::SetScenarioVariable("");
  testing::InitGoogleTest(&argc, argv);
  TestSupport::ReportSkippedTests();
  return RUN_ALL_TESTS();
}
