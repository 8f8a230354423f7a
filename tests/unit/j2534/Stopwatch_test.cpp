// Elapsed-time units of the message read, and the saturating conversion to 32 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "j2534/Stopwatch.h"

namespace Velmar::J2534 {
namespace {

TEST(Stopwatch, SaturateToInt32) {
  const std::pair<double, int32_t> cases[] = {
      {std::nan(""), 0},
      {2147483648.0, INT32_MAX},
      {1e300, INT32_MAX},
      {std::numeric_limits<double>::infinity(), INT32_MAX},
      {2147483647.9, INT32_MAX},
      {-2147483648.0, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {-std::numeric_limits<double>::infinity(), INT32_MIN},
      {1.9, 1},
      {-1.9, -1},
      {0.0, 0},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(Stopwatch::SaturateToInt32(value), expected) << value;
  }
}

TEST(Stopwatch, UnitsAgreeAndRestartResets) {
  using Clock = std::chrono::steady_clock;
  Stopwatch watch;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double ms = watch.ElapsedMilliseconds();
  const int32_t us = watch.ElapsedMicroseconds();
  // The sleep lies wholly inside the watch's time (1 ms spared for a sleep on another clock).
  // The upper bound catches a unit a thousand times too small.
  EXPECT_GE(ms, 19.0);
  EXPECT_GE(us, static_cast<int32_t>(ms * 1000.0));
  EXPECT_LT(ms, 5000.0);
  // After a restart the watch counts no more than the test's clock started before it.
  const auto beforeRestart = Clock::now();
  watch.Restart();
  const double afterRestart = watch.ElapsedMilliseconds();
  const std::chrono::duration<double, std::milli> bound = Clock::now() - beforeRestart;
  EXPECT_LE(afterRestart, bound.count());
}

}  // namespace
}  // namespace Velmar::J2534
