/*
 * Reduces the collected round-trip durations to microsecond figures: a nearest-rank percentile
 * read from a lazily sorted copy, the minimum, and a mean taken from the total.
 */
#include "Samples.h"

#include <algorithm>
#include <cmath>

namespace Tarvik32Bench {

namespace {

double Microseconds(Samples::Duration value) { return std::chrono::duration<double, std::micro>(value).count(); }

}  // namespace

double Samples::Percentile(double percent) const {
  if (values_.empty()) return 0.0;
  if (sorted_.size() != values_.size()) {
    sorted_ = values_;
    std::sort(sorted_.begin(), sorted_.end());
  }
  // Nearest rank: with 4 samples, 50 gives ceil(2) = rank 2, index 1; 0 gives index 0, and
  // anything over 100 clamps to the last.
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(sorted_.size()));
  const size_t index = rank < 1.0 ? 0 : std::min(static_cast<size_t>(rank) - 1, sorted_.size() - 1);
  return Microseconds(sorted_[index]);
}

double Samples::Mean() const {
  if (values_.empty()) return 0.0;
  return TotalSeconds() * 1e6 / static_cast<double>(values_.size());
}

double Samples::Min() const { return values_.empty() ? 0.0 : Microseconds(*std::min_element(values_.begin(), values_.end())); }

double Samples::TotalSeconds() const {
  Duration total{};
  for (Duration value : values_) total += value;
  return std::chrono::duration<double>(total).count();
}

}  // namespace Tarvik32Bench
