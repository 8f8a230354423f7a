/*
 * Clamps a double into the int32 range. The upper test is >= because 2^31 itself does not fit in
 * an int32.
 */
#include "j2534/Stopwatch.h"

#include <cmath>
#include <limits>

namespace Velmar::J2534 {

int32_t Stopwatch::SaturateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (value < -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace Velmar::J2534
