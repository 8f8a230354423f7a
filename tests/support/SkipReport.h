// Makes the tests that skip themselves visible to the test command. A GoogleTest program whose
// tests all pass or skip exits 0, and CTest counts it as passed; its brief output says only how
// many were skipped. This listener prints one line per skipped test, with the reason:
//   tarvik32 skipped test: Suite.Name: reason
// which scripts/test reads from CTest's log and names in its summary.
#pragma once

namespace TestSupport {

// Adds the listener to GoogleTest's listeners; call after InitGoogleTest.
void ReportSkippedTests();

}  // namespace TestSupport
