// Round-trip times of one kind, and the figures the benchmark reports from them.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace Tarvik32Bench {

class Samples {
 public:
  using Duration = std::chrono::steady_clock::duration;

  void Reserve(size_t count) { values_.reserve(count); }
  void Add(Duration value) { values_.push_back(value); }
  size_t Count() const { return values_.size(); }
  bool Empty() const { return values_.empty(); }

  // In microseconds. Percentiles take the nearest rank (the median of an even count is the lower
  // middle value); all are 0 without samples.
  double Percentile(double percent) const;
  double Median() const { return Percentile(50.0); }
  double Mean() const;
  double Min() const;
  // The sum of all samples, in seconds.
  double TotalSeconds() const;

 private:
  std::vector<Duration> values_;
  mutable std::vector<Duration> sorted_;  // sorted copy, made on first use after a change
};

}  // namespace Tarvik32Bench
