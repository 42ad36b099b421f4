// --json: what a command shows, as one JSON document on standard output
// for programs (the Spanish messages stay on standard error).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/store/run_history.h"
#include "platform/store/store.h"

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

// kvpl3 revisar --json: what was checked, every finding (problems first)
// and how many of each kind.
std::string checkJson(const store::CheckRequest& request, const store::CheckFindings& findings);

// kvpl3 bitacora --json, written as the lines arrive so that a long log
// takes little memory: the run, the employee asked for (or null), the
// lines in the order written and their count. Nothing is written before
// the first line or finish.
class LogJsonWriter {
 public:
  LogJsonWriter(std::ostream& out, long long runId, const std::string& employee)
      : out_(out), runId_(runId), employee_(employee) {}
  void line(const std::string& text);
  // Ends the document (writing its start when no line came).
  void finish(long long count);

 private:
  void start();
  std::ostream& out_;
  long long runId_;
  std::string employee_;
  bool started_ = false;
  bool anyLine_ = false;
};

}  // namespace kvpl3::cli
