// How far a run has got through its employees, watched on the way from the
// module to the store: for the command's own progress line and for the web
// page's progress bar, which read it from another thread while the run goes
// on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "host/forwarding_data_files.h"

namespace kvpl3::cli {

// Counts a run's employees as the module reads them; readable from another
// thread.
class ProgressWatch : public host::ForwardingDataFiles {
 public:
  explicit ProgressWatch(host::DataFiles& inner);

  // Employees the selection holds; -1 until the selection is known (its
  // query has not run yet, or the files cannot tell before its end).
  long long selected() const;
  // Employees read so far.
  long long done() const;
  // Whether the module has read to the end of the selection.
  bool finished() const;

  host::FileStatus selectEmployees(std::string_view statement) override;
  int32_t nextEmployee(host::EmployeeRecord& emp) override;

 private:
  std::atomic<long long> selected_{-1};
  std::atomic<long long> done_{0};
  std::atomic<bool> finished_{false};
};

}  // namespace kvpl3::cli
