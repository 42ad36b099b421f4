/*
 * Settles a finished run, either whole or as a bare register entry. While the run works,
 * WriteWatch passes its writes to the store and remembers the refusals; storeRun then reads those
 * together with the file driver's failures. The first problem found goes to keepRegisterOnly,
 * which ends in a register-only commit. Without one, the files are prepared, the database is
 * committed and the files are published, in that order, because a commit cannot be undone once a
 * file turns out to be unusable.
 */
#include "cli/run_completion.h"

#include <exception>

#include "cli/run_interruption.h"
#include "platform/store/store.h"
#include "platform/textfile/posix_text_file.h"
#include "run/core/values.h"

namespace kvpl3::cli {

host::FileStatus WriteWatch::watch(host::FileStatus status, const std::string& what) {
  if (status.ok()) return status;
  ++failures_;
  // Only the first refusal keeps its text, since later ones may just follow from it; after three
  // refusals failures_ is 3 and the text is still that of the first.
  if (!firstFailure_) {
    std::string text = what + ": " + clip(status.text);
    if (!status.driverMessage.empty()) text += " (" + status.driverMessage + ")";
    firstFailure_ = text;
  }
  return status;
}

host::FileStatus WriteWatch::updateEmployee(const host::EmployeeRecord& e) {
  return watch(inner().updateEmployee(e),
               "la actualización del empleado " + clip(e.EMPLEADO) + " en EMP");
}

host::FileStatus WriteWatch::putEmployeeVariable(const host::EmployeeVariableRecord& r) {
  return watch(inner().putEmployeeVariable(r), "el cambio de la variable " + clip(r.VARIABLE) +
                                                   " del empleado " + clip(r.EMPLEADO) + " en EMV");
}

host::FileStatus WriteWatch::addEmployeeVariable(const host::EmployeeVariableRecord& r) {
  return watch(inner().addEmployeeVariable(r), "la variable nueva " + clip(r.VARIABLE) +
                                                   " del empleado " + clip(r.EMPLEADO) + " en EMV");
}

host::FileStatus WriteWatch::addLogLine(std::string_view line) {
  return watch(inner().addLogLine(line), "una línea del log en RRU");
}

namespace {

// The run is not committed: only its register row and log are kept.
RunStorage keepRegisterOnly(store::Store& db, platform::PosixTextFileDriver& files,
                            const host::RunOutcome& outcome, int64_t runId,
                            const std::string& problem, RunInterruption& interruption) {
  files.discard();
  RunStorage storage;
  std::string start = "la corrida " + std::to_string(runId) + " no se guardó: " + problem;
  // Held until the function returns, so no signal can end the process between a failed register
  // commit and its rollback. markStored is not called here, so an interruption that waited still
  // runs its cleanup afterwards.
  auto hold = interruption.holdOff();
  try {
    db.commitRegisterOnly({outcome.processed, "NO GUARDADA: " + problem});
  } catch (const std::exception& e) {
    try {
      db.rollbackRun();
    } catch (const std::exception&) {
      // The first error is the one to tell.
    }
    // registerKept stays false on this path, which tells the caller that not even the register row
    // was kept.
    storage.problem = start + "; tampoco se pudo guardar su registro: " + e.what();
    return storage;
  }
  storage.registerKept = true;
  storage.problem =
      start + "; se deshicieron sus cambios en EMP y EMV, su registro y su log quedaron guardados";
  return storage;
}

}  // namespace

// The checks run from cheapest to last possible: a file error met during the run wins over a
// refused write, and prepare is tried only when neither happened.
RunStorage storeRun(store::Store& db, platform::PosixTextFileDriver& files,
                    const WriteWatch& writes, const host::RunOutcome& outcome, int64_t runId,
                    RunInterruption& interruption) {
  if (std::optional<platform::FileFailure> failure = files.firstFailure())
    return keepRegisterOnly(db, files, outcome, runId, failure->message(), interruption);
  if (writes.firstFailure()) {
    std::string problem = "la base de datos rechazó " + *writes.firstFailure();
    if (writes.failures() > 1)
      problem += " (" + std::to_string(writes.failures()) + " escrituras rechazadas en total)";
    return keepRegisterOnly(db, files, outcome, runId, problem, interruption);
  }
  if (std::optional<platform::FileFailure> failure = files.prepare())
    return keepRegisterOnly(db, files, outcome, runId, failure->message(), interruption);

  pauseForTest("commit", false);
  RunStorage storage;
  // Covers everything from the commit to the last rename. A signal in between waits for the lock,
  // and the watcher then finds either a stored run with its files handled or one fully rolled
  // back.
  auto hold = interruption.holdOff();
  try {
    db.commitRun();
  } catch (const std::exception& e) {
    files.discard();
    try {
      db.rollbackRun();
    } catch (const std::exception&) {
      // The first error is the one to tell.
    }
    storage.problem = "la corrida " + std::to_string(runId) + " no se guardó: " + e.what() +
                      "; no se guardó ningún cambio ni archivo";
    return storage;
  }
  // Must follow a successful commit and precede the release of the lock; otherwise a waiting
  // interruption would run the cleanup and report a committed run as not saved.
  interruption.markStored();
  pauseForTest("rename", true);
  // Set before publishing, so a failed publish returns stored as true together with a problem
  // text, and callers have to look at both.
  storage.stored = true;
  if (std::optional<platform::FileFailure> failure = files.publish()) {
    storage.problem =
        "la corrida " + std::to_string(runId) + " se guardó, pero " + failure->message();
    for (const std::string& temp : files.stranded())
      storage.problem += "; el archivo completo quedó como " + temp;
  }
  return storage;
}

// The comparison is exact, so the name has to be spelled as published() lists it.
bool fileInPlace(const platform::PosixTextFileDriver& files, const std::string& name) {
  for (const std::string& published : files.published())
    if (published == name) return true;
  return false;
}

}  // namespace kvpl3::cli
