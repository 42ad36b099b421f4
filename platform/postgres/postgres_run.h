// One call of KVPL3 against a PostgreSQL database: the host's data files
// and payroll functions, working inside the run's transaction with
// statements prepared once when the run begins. A write that fails is
// undone alone (each runs under a savepoint), so that the run can go on
// as it does on any other store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/data_files.h"
#include "host/payroll_functions.h"
#include "platform/store/limits.h"
#include "platform/store/store_run.h"
#include "platform/postgres/employee_filter.h"
#include "platform/postgres/pg_db.h"

namespace kvpl3::postgres {

using store::kEndOfFile;
using store::kRecordNotFound;

class PostgresRun : public store::StoreRun {
 public:
  PostgresRun(Connection& db, int64_t runId, host::EmployeeRecord& emp, host::TaxTableRecord& tim);
  // The bounds of the employee filter.
  void setLimits(const store::StoreLimits& limits) { limits_ = limits; }

  // host::DataFiles (postgres_data_files.cpp)
  host::FileStatus selectEmployees(std::string_view statement) override;
  int32_t nextEmployee(host::EmployeeRecord& emp) override;
  host::FileStatus updateEmployee(const host::EmployeeRecord& emp) override;
  host::FileStatus selectPolicy(std::string_view statement) override;
  host::FileStatus getEmployeeVariable(host::EmployeeVariableRecord& emv) override;
  host::FileStatus putEmployeeVariable(const host::EmployeeVariableRecord& emv) override;
  host::FileStatus addEmployeeVariable(const host::EmployeeVariableRecord& emv) override;
  host::FileStatus addLogLine(std::string_view line) override;

  // host::PayrollFunctions (postgres_payroll_functions.cpp)
  double LEERVRBTRB(uint8_t variableNumber) override;
  double O_REVAPE(std::string_view group, int32_t fromDay, int32_t toDay,
                  std::string_view absenceKind, uint8_t traceSwitch) override;
  uint8_t O_TABIMP(std::string_view taxClass, double baseUvt) override;

 private:
  // Runs a write under a savepoint of its own: a failure undoes that write
  // only and leaves the run's transaction usable.
  Result runWrite(const Statement& statement, const Params& params);
  // The status of a failed write: the runtime's text, the server's
  // message, the file's name and the SQLSTATE as a number.
  static host::FileStatus writeFailure(const Result& result, const char* fileName);
  static double sumDatedAmounts(const Result& result);

  // The reads of what the run keeps (StoreRun).
  std::string readSetting(const std::string& conceptCode, std::string_view key) override;
  std::vector<std::string> readGroupConcepts(const std::string& groupCode) override;
  void readPayments(const std::string& employee, std::vector<Payment>& payments) override;
  std::string readTaxParameter(const std::string& name, int64_t year) override;
  std::optional<std::string> readPayrollType(const std::string& key) override;

  Connection& db_;
  store::StoreLimits limits_;

  // The selection, fixed when its query ran.
  std::vector<host::EmployeeRecord> selected_;
  std::size_t nextSelected_ = 0;

  // The worker variables of the current employee, read at its first
  // look-up (the run never writes them), by number.
  std::string workerVariablesEmployee_;
  bool workerVariablesRead_ = false;
  std::vector<std::pair<int64_t, double>> workerVariables_;

  Statement updateEmployee_, payrollType_, getVariable_, putVariable_, addVariable_,
      addLogLine_, setting_, paymentsOfEmployee_, conceptsOfGroup_, absenceDays_,
      workerVariablesOfEmployee_, taxParameter_, taxRow_, employeeOrder_;
};

}  // namespace kvpl3::postgres
