// Sums of amounts that do not depend on the order of the rows: the result
// is the exact sum of the values rounded once to the nearest double (ties
// to even), whatever order the database returns them in.
#pragma once

#include <vector>

namespace kvpl3::store {

class ExactSum {
 public:
  void add(double value);
  // Back to no addend, keeping the room the partials took.
  void clear();
  // The exact sum rounded to the nearest double. A non-finite value among
  // the addends makes the result their ordinary (non-finite) sum.
  double value() const;

 private:
  // Non-overlapping partial sums, smallest magnitude first; their exact
  // sum is the exact sum of every value added.
  std::vector<double> partials_;
  double special_ = 0;  // sum of the infinities and NaNs
  bool hasSpecial_ = false;
};

}  // namespace kvpl3::store
