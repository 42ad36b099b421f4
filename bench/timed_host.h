// Host services that time every call on their way to the store's own, for
// the benchmark's --profile report: where the run's wall time goes, by host
// call. The calls and their results pass through unchanged.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/data_files.h"
#include "host/forwarding_data_files.h"
#include "host/payroll_functions.h"

namespace kvpl3::bench {

enum class HostCall {
  VARCPTGEN,
  O_SALPRO,
  LEERESSO_P,
  LEERVRBTRB,
  O_REVAPE,
  O_TABIMP,
  FNSQLFMT,
  selectEmployees,
  nextEmployee,
  updateEmployee,
  selectPolicy,
  nextPolicy,
  getPayrollType,
  getEmployeeVariable,
  putEmployeeVariable,
  addEmployeeVariable,
  addLogLine,
  recordRunOutcome,
  count
};

struct CallTimes {
  std::array<int64_t, static_cast<std::size_t>(HostCall::count)> calls{};
  std::array<double, static_cast<std::size_t>(HostCall::count)> seconds{};
  double totalSeconds() const;
  // One line per call kind that was made, the most expensive first.
  std::vector<std::string> report(int64_t employees) const;
};

class TimedFunctions : public host::PayrollFunctions {
 public:
  TimedFunctions(host::PayrollFunctions& inner, CallTimes& times) : inner_(inner), times_(times) {}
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
  host::PayrollFunctions& inner_;
  CallTimes& times_;
};

class TimedFiles : public host::DataFiles {
 public:
  TimedFiles(host::DataFiles& inner, CallTimes& times) : inner_(inner), times_(times) {}
  host::FileStatus selectEmployees(std::string_view statement) override;
  int32_t nextEmployee(host::EmployeeRecord& emp) override;
  int64_t selectionSize() const override { return inner_.selectionSize(); }
  host::FileStatus updateEmployee(const host::EmployeeRecord& emp) override;
  host::FileStatus selectPolicy(std::string_view statement) override;
  int32_t nextPolicy(host::PolicyRecord& prf) override;
  host::FileStatus getPayrollType(host::PayrollTypeRecord& tnm) override;
  host::FileStatus getEmployeeVariable(host::EmployeeVariableRecord& emv) override;
  host::FileStatus putEmployeeVariable(const host::EmployeeVariableRecord& emv) override;
  host::FileStatus addEmployeeVariable(const host::EmployeeVariableRecord& emv) override;
  host::FileStatus addLogLine(std::string_view line) override;
  void recordRunOutcome(const host::RunOutcome& outcome) override;
  // Passed through untimed: it only keeps the result in memory.
  void recordEmployeeResult(const host::EmployeeResult& result) override {
    inner_.recordEmployeeResult(result);
  }

 private:
  host::DataFiles& inner_;
  CallTimes& times_;
};

}  // namespace kvpl3::bench

namespace kvpl3::bench {

// Passes every call through and notes the moment each employee is read,
// so that the time per employee can be compared along the run.
class PacedFiles : public host::ForwardingDataFiles {
 public:
  using ForwardingDataFiles::ForwardingDataFiles;
  int32_t nextEmployee(host::EmployeeRecord& emp) override {
    marks_.push_back(std::chrono::steady_clock::now());
    return inner().nextEmployee(emp);
  }

  // Seconds spent on the first and on the last tenth of the employees
  // read (each from its first read to the read after its last); 0 when
  // fewer than twenty were read.
  std::pair<double, double> firstAndLastTenth() const {
    std::size_t n = marks_.size() > 0 ? marks_.size() - 1 : 0;  // the last read finds the end
    if (n < 20) return {0, 0};
    std::size_t tenth = n / 10;
    auto span = [&](std::size_t from, std::size_t to) {
      return std::chrono::duration<double>(marks_[to] - marks_[from]).count();
    };
    return {span(0, tenth), span(n - tenth, n)};
  }

 private:
  std::vector<std::chrono::steady_clock::time_point> marks_;
};

}  // namespace kvpl3::bench
