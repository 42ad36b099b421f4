// A run that begins on the store only when the module first uses its data
// files or payroll functions. An interactive run first asks where its
// report goes; until the user has answered, the run holds no lock, so that
// other commands and runs of the database go on while the question waits.
// From its first read or write on, it is the store's run (Store::beginRun:
// its transaction, its lock and its CORRIDAS row).
//
// On the way it keeps the run's results (run_results.h): each employee's
// result as the output step hands it over, whether and how the employee was
// written back, and every worker-variable write with the value it replaced
// (the value the run read for it just before, or else read then, inside
// the run, so that it is the value the run itself left there). None of this is seen by the run.
// Where the store takes them (Store::resultStream), the rows that are
// final go to it as the run goes on.
#pragma once

#include <cstdint>
#include <optional>

#include "host/data_files.h"
#include "host/payroll_functions.h"
#include "host/records.h"
#include "platform/store/run_results.h"
#include "platform/store/store.h"

namespace kvpl3::store {

class DeferredRun : public host::DataFiles, public host::PayrollFunctions {
 public:
  // The records must outlive the run (Store::beginRun).
  DeferredRun(Store& store, RunRequest request, host::EmployeeRecord& emp,
              host::TaxTableRecord& tim)
      : store_(store), request_(std::move(request)), emp_(emp), tim_(tim) {}

  bool started() const { return runId_.has_value(); }
  // The run's ID, beginning the run on the store when it has not begun.
  int64_t runId();

  // What the run kept as its results so far.
  const RunResults& results() const { return results_; }

  // host::DataFiles
  host::FileStatus selectEmployees(std::string_view statement) override;
  int32_t nextEmployee(host::EmployeeRecord& emp) override;
  int64_t selectionSize() const override { return started() ? store_.files().selectionSize() : -1; }
  host::FileStatus updateEmployee(const host::EmployeeRecord& emp) override;
  host::FileStatus selectPolicy(std::string_view statement) override;
  int32_t nextPolicy(host::PolicyRecord& prf) override;
  host::FileStatus getPayrollType(host::PayrollTypeRecord& tnm) override;
  host::FileStatus getEmployeeVariable(host::EmployeeVariableRecord& emv) override;
  host::FileStatus putEmployeeVariable(const host::EmployeeVariableRecord& emv) override;
  host::FileStatus addEmployeeVariable(const host::EmployeeVariableRecord& emv) override;
  host::FileStatus addLogLine(std::string_view line) override;
  void recordRunOutcome(const host::RunOutcome& outcome) override;
  void recordEmployeeResult(const host::EmployeeResult& result) override;

  // host::PayrollFunctions
  std::string VARCPTGEN(std::string_view key, std::string_view kind1, std::string_view kind2,
                        std::string_view conceptCode, std::optional<uint8_t> flag) override;
  double O_SALPRO(std::string_view secondPayrollCode, std::string_view payrollType,
                  std::string_view employee, std::string_view group, int32_t fromDay, int32_t toDay,
                  int32_t flag) override;
  std::string LEERESSO_P(std::string_view name, std::string_view year, int32_t a,
                         int32_t b) override;
  double LEERVRBTRB(uint8_t variableNumber) override;
  double O_REVAPE(std::string_view group, int32_t fromDay, int32_t toDay,
                  std::string_view absenceKind, uint8_t traceSwitch) override;
  uint8_t O_TABIMP(std::string_view taxClass, double baseUvt) override;
  std::string FNSQLFMT(std::string_view value) override;

 private:
  host::DataFiles& files();
  host::PayrollFunctions& functions();

  Store& store_;
  RunRequest request_;
  host::EmployeeRecord& emp_;
  host::TaxTableRecord& tim_;
  std::optional<int64_t> runId_;
  RunResults results_;
  // The variable the run read last (cleared by every write of a variable).
  std::optional<host::EmployeeVariableRecord> lastRead_;
};

}  // namespace kvpl3::store
