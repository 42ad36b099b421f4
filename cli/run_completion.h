// How the command ends a run once KVPL3 has returned.
//
// The rules do not look at what the database answers to their writes, nor
// at the export file's errors; the command does. A run counts only when
// every write was accepted and every file it made can stand under its name:
// then it is committed, and only after the commit are its files renamed
// into place. Any other run is not committed as if it had worked: its
// changes to EMP and EMV are undone, its register row keeps an outcome that
// says what failed (with the database's or the system's own text) and its
// log lines stay, its files are removed, and the command exits non-zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/forwarding_data_files.h"

namespace kvpl3::store {
class Store;
}
namespace kvpl3::platform {
class PosixTextFileDriver;
}

namespace kvpl3::cli {

class RunInterruption;

// Exit status of a run that was not stored, or whose files could not be
// put in place after it was stored.
inline constexpr int kExitRunNotStored = 1;

// The run's data files, passed through to the store, with every write the
// database refused kept.
class WriteWatch : public host::ForwardingDataFiles {
 public:
  using ForwardingDataFiles::ForwardingDataFiles;

  // The first refused write, in Spanish, with the database's text, and how
  // many were refused.
  const std::optional<std::string>& firstFailure() const { return firstFailure_; }
  int failures() const { return failures_; }

  host::FileStatus updateEmployee(const host::EmployeeRecord& e) override;
  host::FileStatus putEmployeeVariable(const host::EmployeeVariableRecord& r) override;
  host::FileStatus addEmployeeVariable(const host::EmployeeVariableRecord& r) override;
  host::FileStatus addLogLine(std::string_view line) override;

 private:
  host::FileStatus watch(host::FileStatus status, const std::string& what);

  std::optional<std::string> firstFailure_;
  int failures_ = 0;
};

// How the run ended for the user.
struct RunStorage {
  bool stored = false;        // committed, its files in place
  bool registerKept = false;  // not stored, but its register row and log kept
  std::string problem;        // one Spanish line when not everything worked
};

// Stores the run that KVPL3 has just finished (or keeps only its register)
// and then puts its files in place, as told above.
RunStorage storeRun(store::Store& db, platform::PosixTextFileDriver& files,
                    const WriteWatch& writes, const host::RunOutcome& outcome, int64_t runId,
                    RunInterruption& interruption);

// True when the run's file of that name was put in place.
bool fileInPlace(const platform::PosixTextFileDriver& files, const std::string& name);

}  // namespace kvpl3::cli
