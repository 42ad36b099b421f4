// How a run of the kvpl3 command ended, as an exit status and a one-line
// reason. Every way a run can fail to do its job has a status of its own, so
// scripts can tell them apart; 0 is kept for a run that ended normally with
// at least one employee processed.
#pragma once

#include <optional>
#include <string>

#include "host/data_files.h"

namespace kvpl3::cli {

enum ExitStatus : int {
  kExitDone = 0,             // the run ended normally, employees processed
  kExitFailure = 1,          // the database or a file could not be used
  kExitUsage = 2,            // the command line was refused; nothing ran
  kExitEndedInDialog = 3,    // the user ended the run in a stop dialog
  kExitInvalidDates = 4,     // FECHAS MAL DEFINIDAS: a date is no calendar day
  kExitNoTaxUnit = 5,        // no UVT value for the run's year
  kExitFilterRefused = 6,    // the filter was refused by the guard
  kExitQueryError = 7,       // the employee query failed in the database
  kExitNobodyProcessed = 8,  // the run processed no employee
  kExitCancelled = 9,        // CANCELADA: the device selection was not completed
  kExitPrintFailed = 10,     // the report could not be printed
  // kvpl3 aplicar and kvpl3 revertir
  kExitRunRefused = 11,      // the run is not one that can be applied or reverted
  kExitDataChanged = 12,     // the simulation's data changed since it was made
  kExitRevertedInPart = 13,  // reverted, except employees a later run changed
};

// What the command saw of a run, besides the outcome the run recorded.
struct RunFacts {
  host::RunOutcome recorded;
  // The refusal or error of the employee selection, when it failed.
  std::optional<host::FileStatus> selectionFailure;
  bool desdeValid = true, hastaValid = true;  // real calendar days
  std::string desde, hasta;                   // the dates as the user gave them
  bool taxUnitFound = true;                   // a UVT value exists for the year
  std::string year;                           // SYF:ANO, clipped
  std::string reportProblem;                  // the report engine's last problem (empty: none)
};

struct RunVerdict {
  int status = kExitDone;
  std::string reason;  // one Spanish line; empty when the status is 0
};

// The exit status and reason of a run that the command committed.
RunVerdict judgeRun(const RunFacts& facts);

// The exit statuses as the help and the README list them.
std::string exitStatusHelp();
// Those of kvpl3 aplicar and kvpl3 revertir.
std::string historyExitStatusHelp();

}  // namespace kvpl3::cli
