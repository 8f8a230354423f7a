/*
 * Appended once by ReportSkippedTests, a GoogleTest event listener inspects each finished test.
 * For a skipped one it prints a single stdout line with the suite, the test name and the skip
 * reason, and flushes so that line keeps its place among the other output.
 */
#include "SkipReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace TestSupport {
namespace {

class SkipListener : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& test) override {
    const testing::TestResult& result = *test.result();
    if (!result.Skipped()) return;
    std::string reason;
    for (int i = 0; i < result.total_part_count(); ++i) {
      const testing::TestPartResult& part = result.GetTestPartResult(i);
      // When several parts are skips with a message, the last one wins, so the printed reason is
      // the final skip message.
      if (part.skipped() && part.message() != nullptr) reason = part.message();
    }
    // One line, whatever the message holds.
    for (char& c : reason) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    if (reason.empty()) reason = "no reason given";
    std::printf("tarvik32 skipped test: %s.%s: %s\n", test.test_suite_name(), test.name(), reason.c_str());
    std::fflush(stdout);
  }
};

}  // namespace

void ReportSkippedTests() {
  // GoogleTest's listener list takes ownership of the appended object and deletes it, so nothing
  // here frees it.
  testing::UnitTest::GetInstance()->listeners().Append(new SkipListener);
}

}  // namespace TestSupport
