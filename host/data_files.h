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

// Final figures of one call of KVPL3, kept in the run register.
struct RunOutcome {
  int32_t processed = 0;    // NumProcesados
  std::string outcome;      // short Spanish text: how the run ended
};

class DataFiles {
 public:
  virtual ~DataFiles() = default;

  // EMP. The statement is the whole SELECT text; the selection is fixed when
  // it runs (later updates do not change which rows are visited).
  virtual FileStatus selectEmployees(std::string_view statement) = 0;
  // Reads the next selected row into the EMP record: 0 when a row was read.
  virtual int32_t nextEmployee(EmployeeRecord& emp) = 0;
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
};

}  // namespace kvpl3::host
