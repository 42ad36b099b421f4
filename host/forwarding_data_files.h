// Data files that pass every call through to other data files: the base of
// the host's watchers (how a run ended, which writes were refused, when
// each employee was read), which override only the calls they look at. A
// call added to DataFiles is passed through here once, so no watcher can
// drop it.
#pragma once

#include "host/data_files.h"

namespace kvpl3::host {

class ForwardingDataFiles : public DataFiles {
 public:
  explicit ForwardingDataFiles(DataFiles& inner) : inner_(inner) {}

  FileStatus selectEmployees(std::string_view statement) override {
    return inner_.selectEmployees(statement);
  }
  int32_t nextEmployee(EmployeeRecord& emp) override { return inner_.nextEmployee(emp); }
  int64_t selectionSize() const override { return inner_.selectionSize(); }
  FileStatus updateEmployee(const EmployeeRecord& emp) override {
    return inner_.updateEmployee(emp);
  }
  FileStatus selectPolicy(std::string_view statement) override {
    return inner_.selectPolicy(statement);
  }
  int32_t nextPolicy(PolicyRecord& prf) override { return inner_.nextPolicy(prf); }
  FileStatus getPayrollType(PayrollTypeRecord& tnm) override { return inner_.getPayrollType(tnm); }
  FileStatus getEmployeeVariable(EmployeeVariableRecord& emv) override {
    return inner_.getEmployeeVariable(emv);
  }
  FileStatus putEmployeeVariable(const EmployeeVariableRecord& emv) override {
    return inner_.putEmployeeVariable(emv);
  }
  FileStatus addEmployeeVariable(const EmployeeVariableRecord& emv) override {
    return inner_.addEmployeeVariable(emv);
  }
  FileStatus addLogLine(std::string_view line) override { return inner_.addLogLine(line); }
  void recordRunOutcome(const RunOutcome& outcome) override { inner_.recordRunOutcome(outcome); }
  void recordEmployeeResult(const EmployeeResult& result) override {
    inner_.recordEmployeeResult(result);
  }

 protected:
  DataFiles& inner() { return inner_; }
  const DataFiles& inner() const { return inner_; }

 private:
  DataFiles& inner_;
};

}  // namespace kvpl3::host
