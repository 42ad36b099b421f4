// The host's data files as the module uses them: the employee file (selection
// by SQL text, read-next, update of the current row), the policy file, the
// payroll types, the employee variables and the log file RRU.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/records.h"

namespace kvpl3::host {

// Outcome of one file operation, as the host runtime reports it: an error
// code (0 = success), the runtime's error text (blank on success), the file
// driver's own message and the name of the file that failed.
struct FileStatus {
  int32_t code = 0;
  std::string text;
  std::string driverMessage;
  std::string fileName;

  bool ok() const { return code == 0; }
};

// What one employee's pass showed on its output step, kept with the run as
// its results: the export line's columns as numbers (each figure as the
// line writes it, rounded to its column). Handing it over writes nothing
// anywhere the run's log, report or export can see.
struct EmployeeResult {
  std::string employee;  // the code, without trailing blanks
  std::string name;      // the name as the line writes it
  std::string procedureBefore, procedureShown;
  double percentBefore = 0, percentShown = 0;
  // base total, other income, pensions, housing, prepaid health,
  // dependants, health base, exempt income, base, exempt salary, taxable
  // base, monthly base, base in UVT, the divisor
  static constexpr int kFigures = 14;
  double figures[kFigures] = {};
  // What the pass used on its way to the percentage, so that it can be told
  // step by step later without running again: the UVT value, the bonus
  // deduction, the caps of the mandatory contributions, of housing (a
  // month), of prepaid health, of dependants and of the exempt income (0
  // where the employee had nothing to cap), whether a row of the tax table
  // was found (1) or not (0), that row's rate in percent, its UVT to
  // subtract and to add, and the tax in UVT.
  static constexpr int kDetails = 12;
  double details[kDetails] = {};
};

// Final figures of one call of KVPL3, kept in the run register.
struct RunOutcome {
  int32_t processed = 0;  // NumProcesados
  std::string outcome;    // short Spanish text: how the run ended
};

class DataFiles {
 public:
  virtual ~DataFiles() = default;

  // EMP. The statement is the whole SELECT text; the selection is fixed when
  // it runs (later updates do not change which rows are visited).
  virtual FileStatus selectEmployees(std::string_view statement) = 0;
  // Reads the next selected row into the EMP record: 0 when a row was read.
  virtual int32_t nextEmployee(EmployeeRecord& emp) = 0;
  // How many rows the last selection holds, once its query has run; -1
  // where the files cannot tell before the last row is read. The module
  // never asks: it is for the host's own progress display.
  virtual int64_t selectionSize() const { return -1; }
  // Writes the whole current employee record back (PORC_RFTE, PROCEDIMTO).
  virtual FileStatus updateEmployee(const EmployeeRecord& emp) = 0;

  // PRF: "SELECT * FROM PRF", then read-next of the first row.
  virtual FileStatus selectPolicy(std::string_view statement) = 0;
  virtual int32_t nextPolicy(PolicyRecord& prf) = 0;

  // TNM: GET by TNMLLAVE (the key field of the record is already set).
  virtual FileStatus getPayrollType(PayrollTypeRecord& tnm) = 0;

  // EMV: GET by EMVLLAVE (EMPLEADO and VARIABLE set), PUT of the found
  // record, ADD of a new one.
  virtual FileStatus getEmployeeVariable(EmployeeVariableRecord& emv) = 0;
  virtual FileStatus putEmployeeVariable(const EmployeeVariableRecord& emv) = 0;
  virtual FileStatus addEmployeeVariable(const EmployeeVariableRecord& emv) = 0;

  // RRU: one log line (already cut at 1500 characters by the caller).
  virtual FileStatus addLogLine(std::string_view line) = 0;

  // The run register: called once when the call of KVPL3 ends.
  virtual void recordRunOutcome(const RunOutcome& outcome) = 0;
  // The results: called once for each employee that reached the output
  // step, after its lines and before its update. Nothing the run shows
  // depends on it; a host that keeps no results ignores it.
  virtual void recordEmployeeResult(const EmployeeResult& result) { (void)result; }
};

}  // namespace kvpl3::host
