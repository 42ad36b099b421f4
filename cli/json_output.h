// --json: what a command shows, as one JSON document on standard output
// for programs (the Spanish messages stay on standard error).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/store/run_history.h"

namespace kvpl3::cli {

// How a web run ended.
struct RunReport {
  long long runId = 0;
  bool simulation = false;
  bool stored = false;
  std::string outcome;      // as the register keeps it
  long long processed = 0;  // employees processed
  long long results = 0;    // employees with a results row
  long long updated = 0;    // of those, the ones the run wrote back (or would)
  long long variables = 0;  // worker-variable values written
  std::string exportFile;   // the export file in place; empty when none
  int status = 0;
  std::string reason;  // empty when the status is 0
};

std::string runReportJson(const RunReport& report);
std::string runsJson(const std::vector<store::RunListing>& runs);
std::string resultsJson(long long runId, const std::vector<store::ResultListing>& results);

}  // namespace kvpl3::cli
