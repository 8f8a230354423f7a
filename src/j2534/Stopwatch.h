// Elapsed time on the steady high-resolution clock, in the units the message read reports:
// 100-nanosecond ticks, milliseconds with their fraction, and microseconds saturated to 32 bits.
#pragma once

#include <chrono>
#include <cstdint>

namespace Velmar::J2534 {

class Stopwatch {
 public:
  using Clock = std::chrono::steady_clock;

  Stopwatch() : start_(Clock::now()) {}

  void Restart() { start_ = Clock::now(); }

  int64_t ElapsedTicks() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count() / 100;
  }
  double ElapsedMilliseconds() const { return static_cast<double>(ElapsedTicks()) / 10000.0; }
  int32_t ElapsedMicroseconds() const { return SaturateToInt32(static_cast<double>(ElapsedTicks()) / 10.0); }

  // Not a number gives 0, 2^31 or more gives INT32_MAX, below -2^31 gives INT32_MIN; any other
  // value is truncated toward zero.
  static int32_t SaturateToInt32(double value);

 private:
  Clock::time_point start_;
};

}  // namespace Velmar::J2534
