#include "platform/store/exact_sum.h"

#include <cmath>
#include <utility>

namespace kvpl3::store {

// Each new value is added to the partials with error-free transformations
// (two-sum): hi + lo is exactly x + y, so nothing of any addend is lost.
void ExactSum::add(double value) {
  if (!std::isfinite(value)) {
    special_ += value;
    hasSpecial_ = true;
    return;
  }
  double x = value;
  // The loop below for no partial, and for one that takes the value
  // without a remainder, made short: the partials come out the same.
  if (partials_.empty()) {
    partials_.push_back(x);
    return;
  }
  if (partials_.size() == 1) {
    double y = partials_[0];
    if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
    double hi = x + y;
    if (y - (hi - x) == 0.0) {
      partials_[0] = hi;
      return;
    }
    x = value;
  }
  std::size_t kept = 0;
  for (double y : partials_) {
    if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
    double hi = x + y;
    double lo = y - (hi - x);
    if (lo != 0.0) partials_[kept++] = lo;
    x = hi;
  }
  partials_.resize(kept);
  partials_.push_back(x);
}

void ExactSum::clear() {
  partials_.clear();
  special_ = 0;
  hasSpecial_ = false;
}

// Adds the partials from the largest down until the sum is no longer exact;
// when the first lost part and the next partial have the same sign, the
// result lies past a halfway point and is corrected upwards in magnitude,
// so that the rounding is the correct round-half-even of the exact sum.
double ExactSum::value() const {
  if (hasSpecial_) return special_;
  std::size_t n = partials_.size();
  if (n == 0) return 0.0;
  double hi = partials_[--n];
  double lo = 0.0;
  while (n > 0) {
    double x = hi;
    double y = partials_[--n];
    hi = x + y;
    double yr = hi - x;
    lo = y - yr;
    if (lo != 0.0) break;
  }
  if (n > 0 && ((lo < 0 && partials_[n - 1] < 0) || (lo > 0 && partials_[n - 1] > 0))) {
    double y = lo * 2;
    double x = hi + y;
    double yr = x - hi;
    if (y == yr) hi = x;
  }
  return hi;
}

}  // namespace kvpl3::store
