#include "cli/run_progress.h"

namespace kvpl3::cli {

ProgressWatch::ProgressWatch(host::DataFiles& inner) : ForwardingDataFiles(inner) {}

long long ProgressWatch::selected() const { return selected_.load(std::memory_order_acquire); }
long long ProgressWatch::done() const { return done_.load(std::memory_order_acquire); }
bool ProgressWatch::finished() const { return finished_.load(std::memory_order_acquire); }

host::FileStatus ProgressWatch::selectEmployees(std::string_view statement) {
  // A new selection starts the count again.
  selected_.store(-1, std::memory_order_release);
  done_.store(0, std::memory_order_release);
  finished_.store(false, std::memory_order_release);
  host::FileStatus status = inner().selectEmployees(statement);
  // A refused selection holds nobody.
  selected_.store(status.ok() ? inner().selectionSize() : 0, std::memory_order_release);
  return status;
}

int32_t ProgressWatch::nextEmployee(host::EmployeeRecord& emp) {
  int32_t code = inner().nextEmployee(emp);
  if (code == 0) {
    done_.fetch_add(1, std::memory_order_acq_rel);
  } else {
    // At the end the size is known whatever the files could tell before.
    if (selected_.load(std::memory_order_acquire) < 0)
      selected_.store(done_.load(std::memory_order_acquire), std::memory_order_release);
    finished_.store(true, std::memory_order_release);
  }
  return code;
}

}  // namespace kvpl3::cli
