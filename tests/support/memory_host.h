// An in-memory host for unit tests of single routines: settings, payments,
// absences, worker variables, tax parameters and the tax table are plain
// containers; the log lines are collected. Whole runs are tested against
// the real SQLite store instead.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "run/core/procedure.h"

namespace kvpl3::testing {

struct Payment {
  std::string employee;
  std::string group;
  int32_t day;
  double amount;
};

struct Absence {
  std::string employee;
  std::string group;
  std::string kind;
  int32_t day;
  double days;
};

struct TaxRow {
  std::string taxClass;
  double from;
  std::optional<double> to;  // no upper end when empty
  double rate;
  double subtractUvt;
  double addUvt;
};

// Text files kept in memory: name -> lines.
class MemoryTextFiles : public host::TextFileDriver {
 public:
  std::map<std::string, std::vector<std::string>> files;
  std::unique_ptr<host::TextFile> makeFile() override;
};

// The records and globals (EMP, PRF, ..., GLO, SYF) are the inherited
// ThreadRecords members.
class MemoryHost : public host::ThreadRecords,
                   public host::DataFiles,
                   public host::PayrollFunctions,
                   public host::Windows {
 public:
  MemoryHost();

  // Data.
  std::map<std::string, std::string> settings;  // key -> value
  std::vector<Payment> payments;                // group per payment
  std::vector<Absence> absences;
  std::map<std::pair<std::string, int>, double> workerVariables;  // (employee, number)
  std::map<std::pair<std::string, int>, double> taxParameters;    // (name, year)
  std::vector<TaxRow> taxTable;
  std::vector<std::string> payrollTypes;  // TNM keys
  std::map<std::pair<std::string, std::string>, host::EmployeeVariableRecord> employeeVariables;
  std::vector<host::EmployeeRecord> employees;
  std::optional<host::PolicyRecord> policy;

  // What the run did.
  std::vector<std::string> log;
  // Every line the run handed to addLogLine, as handed (trailing blanks
  // kept), also those whose append failed.
  std::vector<std::string> rawLog;
  std::vector<host::EmployeeRecord> updates;
  std::vector<std::string> statements;
  int payrollTypeReads = 0;
  std::vector<std::string> salproCalls;  // "group from to" per call
  std::vector<std::string> dialogs;      // messages and stop dialogs shown
  bool failLogAppends = false;           // every addLogLine fails
  // Every putEmployeeVariable/addEmployeeVariable fails with this status and
  // changes nothing (when set).
  std::optional<host::FileStatus> employeeVariableWriteFailure;

  MemoryTextFiles textFiles;

  host::HostInstances& instances() { return instances_; }
  // A procedure over this host, as KVPL3 creates one per call.
  Procedure makeProcedure() { return Procedure(instances_); }

  // host::DataFiles
  host::FileStatus selectEmployees(std::string_view statement) override;
  int32_t nextEmployee(host::EmployeeRecord& emp) override;
  host::FileStatus updateEmployee(const host::EmployeeRecord& emp) override;
  host::FileStatus selectPolicy(std::string_view statement) override;
  int32_t nextPolicy(host::PolicyRecord& prf) override;
  host::FileStatus getPayrollType(host::PayrollTypeRecord& tnm) override;
  host::FileStatus getEmployeeVariable(host::EmployeeVariableRecord& emv) override;
  host::FileStatus putEmployeeVariable(const host::EmployeeVariableRecord& emv) override;
  host::FileStatus addEmployeeVariable(const host::EmployeeVariableRecord& emv) override;
  host::FileStatus addLogLine(std::string_view line) override;
  void recordRunOutcome(const host::RunOutcome& outcome) override;
  host::RunOutcome lastOutcome;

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

  // host::Windows (answers scripted by the test)
  void messageBox(std::string_view text, std::string_view title) override;
  void stopDialog(std::string_view message) override;
  bool question(std::string_view title, std::string_view text) override;
  void setClipboard(std::string_view text) override;
  void openProgress(std::string_view title) override;
  void setProgressBar(int value) override;
  void setProgressText(std::string_view text) override;
  void closeProgress() override;
  std::vector<bool> questionAnswers;  // consumed in order; default true
  std::string clipboard;

 private:
  host::HostInstances instances_;
  std::size_t nextEmployee_ = 0;
};

}  // namespace kvpl3::testing
