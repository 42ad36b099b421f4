// What a run keeps as its results besides its writes: one row per employee
// that reached the output step, every worker-variable value it wrote with
// the value it replaced, and its export file's content.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/data_files.h"
#include "host/records.h"

namespace kvpl3::store {

struct EmployeeOutcome {
  host::EmployeeResult shown;
  // The employee's values before the run, as the selection read them.
  double percentBefore = 0;
  std::string procedureBefore;
  // Whether the run wrote the employee back, and what it wrote (the values
  // before when it did not).
  bool updated = false;
  double percentStored = 0;
  std::string procedureStored;
};

struct VariableWrite {
  std::string employee, variable;  // without trailing blanks
  bool added = false;              // the run added the variable
  std::string before;              // the value replaced (empty when added)
  std::string value;
  std::string payrollCode;
};

struct RunResults {
  std::vector<EmployeeOutcome> employees;
  std::vector<VariableWrite> variables;
  std::string exportName, exportContent;  // empty when the run wrote no export
};

// The change counters of the data a run reads, by table and employee.
using ChangeCounters = std::map<std::pair<std::string, std::string>, int64_t>;

}  // namespace kvpl3::store
