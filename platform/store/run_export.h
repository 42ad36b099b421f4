// What an export of a stored run's results reads: the run's register row
// and, per employee in the run's order, the results row with the
// employee's full name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/data_files.h"
#include "platform/store/sql_session.h"

namespace kvpl3::store {

struct ExportedEmployee {
  std::string employee;
  // APELLIDOS and NOMBRES as EMP holds them now; the name the run's line
  // wrote when the employee is no longer in EMP.
  std::string fullName;
  std::string procedureBefore, procedureStored;
  double percentBefore = 0, percentStored = 0;
  bool updated = false, reverted = false;
  // The export line's figures, in its order (host::EmployeeResult).
  double figures[host::EmployeeResult::kFigures] = {};
  // EMP.F_ANTIGUEDAD as EMP holds it now (ISO text; empty when none).
  std::string seniorityDate;
  // What the pass used on its way to the percentage, in the order of
  // host::EmployeeResult's details.
  double details[host::EmployeeResult::kDetails] = {};
  // The percentage the run's lines showed (the procedure-1 rules applied).
  double percentShown = 0;
};

struct ExportedRun {
  int64_t id = 0;
  std::string start, end, user, conceptCode, period, mode, outcome;
  bool simulation = false, stored = false;
  std::string applied, appliedBy, reverted, revertedBy;
  int64_t processed = 0;
  std::vector<ExportedEmployee> employees;
};

// The run and its results rows; nothing when the run does not exist.
std::optional<ExportedRun> readExportedRun(SqlSession& db, int64_t runId);

}  // namespace kvpl3::store
