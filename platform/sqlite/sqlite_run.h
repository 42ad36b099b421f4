// One call of KVPL3 against a SQLite database: the host's data files and
// payroll functions, working inside the run's transaction with statements
// prepared once when the run begins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/data_files.h"
#include "host/payroll_functions.h"
#include "platform/store/limits.h"
#include "platform/store/store_run.h"
#include "platform/sqlite/sqlite_db.h"

namespace kvpl3::sqlite {

using store::kEndOfFile;
using store::kRecordNotFound;
// Code of an employee selection refused by the filter guard.
inline constexpr int32_t kFilterRefused = SQLITE_AUTH;

class SqliteRun : public store::StoreRun {
 public:
  SqliteRun(Database& db, int64_t runId, host::EmployeeRecord& emp, host::TaxTableRecord& tim);
  // The bounds of the employee filter.
  void setLimits(const store::StoreLimits& limits) { limits_ = limits; }

  // host::DataFiles (sqlite_data_files.cpp)
  host::FileStatus selectEmployees(std::string_view statement) override;
  int32_t nextEmployee(host::EmployeeRecord& emp) override;
  host::FileStatus updateEmployee(const host::EmployeeRecord& emp) override;
  host::FileStatus selectPolicy(std::string_view statement) override;
  host::FileStatus getPayrollType(host::PayrollTypeRecord& tnm) override;
  host::FileStatus getEmployeeVariable(host::EmployeeVariableRecord& emv) override;
  host::FileStatus putEmployeeVariable(const host::EmployeeVariableRecord& emv) override;
  host::FileStatus addEmployeeVariable(const host::EmployeeVariableRecord& emv) override;
  host::FileStatus addLogLine(std::string_view line) override;

  // host::PayrollFunctions (sqlite_payroll_functions.cpp)
  std::string VARCPTGEN(std::string_view key, std::string_view kind1, std::string_view kind2,
                        std::string_view conceptCode, std::optional<uint8_t> flag) override;
  double O_SALPRO(std::string_view secondPayrollCode, std::string_view payrollType,
                  std::string_view employee, std::string_view group, int32_t fromDay,
                  int32_t toDay, int32_t flag) override;
  std::string LEERESSO_P(std::string_view name, std::string_view year, int32_t a,
                         int32_t b) override;
  double LEERVRBTRB(uint8_t variableNumber) override;
  double O_REVAPE(std::string_view group, int32_t fromDay, int32_t toDay,
                  std::string_view absenceKind, uint8_t traceSwitch) override;
  uint8_t O_TABIMP(std::string_view taxClass, double baseUvt) override;

 private:
  // The status of a failed write: the runtime's text, SQLite's message,
  // the file's name and SQLite's code.
  host::FileStatus writeFailure(int rc, const char* fileName) const;
  // After SQLite ended the run's transaction itself (a trigger's
  // RAISE(ROLLBACK), a full disk), a write would be stored at once on its
  // own: every later write of the run is refused instead.
  bool transactionLost() const;
  host::FileStatus lostTransaction(const char* fileName) const;
  double sumDatedAmounts(Statement& statement);
  std::string readSettingValue(const std::string& conceptCode, std::string_view key);

  // One payment row of the current employee, as the accumulations compare it.
  struct Payment {
    std::string conceptCode;  // without trailing blanks
    int32_t day = 0;          // day number; 0 when missing or not a real date
    bool hasAmount = false;
    double amount = 0;
  };
  const std::vector<std::string>& conceptsOfGroup(const std::string& groupCode);
  const std::vector<Payment>& paymentsOf(const std::string& employee);

  Database& db_;
  store::StoreLimits limits_;

  // The selection, fixed when its query ran.
  // Each selected row: where its column texts start in selectedTexts_, and
  // its amounts.
  struct SelectedRow {
    std::size_t textsOffset;
    double porcRfte;
    double factPrest;
  };
  void clearSelection();
  std::vector<SelectedRow> selected_;
  std::string selectedTexts_;
  std::size_t nextSelected_ = 0;
  // Settings read in this run, by concept and key.
  std::unordered_map<std::string, std::string> settings_;
  // The concepts of each group read in this run (without trailing blanks),
  // and the payments of the last employee accumulated.
  std::unordered_map<std::string, std::vector<std::string>> groupConcepts_;
  std::string paymentsEmployee_;
  bool paymentsRead_ = false;
  std::vector<Payment> payments_;

  Statement updateEmployee_, payrollType_, getVariable_, putVariable_, addVariable_,
      addLogLine_, setting_, paymentsOfEmployee_, conceptsOfGroup_, absenceDays_,
      workerVariable_, taxParameter_, taxRow_;
};

}  // namespace kvpl3::sqlite
