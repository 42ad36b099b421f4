// What one call of KVPL3 does the same on every engine: the run's identity
// and outcome, the codes and texts of the data files, how ranges of days
// and records become query arguments and back. Each engine's run derives
// from StoreRun and adds its own statements and reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/data_files.h"
#include "host/payroll_functions.h"
#include "host/records.h"
#include "platform/store/exact_sum.h"
#include "platform/store/log_employees.h"
#include "platform/store/rows.h"
#include "platform/store/run_history.h"
#include "platform/store/sql_session.h"

namespace kvpl3::store {

// Read-next result at the end of a selection.
inline constexpr int32_t kEndOfFile = 33;
// Error code of a read by key that finds no row.
inline constexpr int32_t kRecordNotFound = 35;

class StoreRun : public host::DataFiles, public host::PayrollFunctions {
 public:
  StoreRun(int64_t runId, host::EmployeeRecord& emp, host::TaxTableRecord& tim)
      : runId_(runId), emp_(emp), tim_(tim) {}

  int64_t runId() const { return runId_; }
  const std::optional<host::RunOutcome>& outcome() const { return outcome_; }
  // Which employee the run was processing when it wrote each log line
  // (log_employees.h): the engine's data files note every line stored and
  // every employee read, and the store keeps the marks with the run.
  LogEmployeeMarks& logMarks() { return logMarks_; }

  // The policy's first row, once per selection (selectPolicy is the
  // engine's).
  int32_t nextPolicy(host::PolicyRecord& prf) override;
  void recordRunOutcome(const host::RunOutcome& outcome) override { outcome_ = outcome; }
  // A string literal of standard SQL: in quotes, each quote inside doubled
  // (a backslash is an ordinary character on every engine).
  std::string FNSQLFMT(std::string_view value) override;

  // Whether the run's queued writes take its results rows (RESULTADOS and
  // RESULTADOS_EMV, made by employeeResultRow and variableResultRow) while
  // it goes on, so that the commit does not write them all. Each comes
  // with its order number, one after the other in each table; the rows
  // are written in order, a batch at a time with the run's other queued
  // writes, and a row the database refuses ends the attempt as any queued
  // write does. The rows of a batch not yet full stay with the run until
  // resultRowsLeft hands them back, once the queued writes are sent.
  virtual bool takesResultRows() const { return false; }
  virtual void keepResultRow(int64_t, EmployeeOutcome) {}
  virtual void keepResultRow(int64_t, VariableWrite) {}
  virtual std::vector<Row> resultRowsLeft(ResultTable) { return {}; }

  // What a run reads but never writes (settings, payments, concept groups,
  // tax parameters, payroll types) is read from the database once per run
  // and kept: the run holds the store's run lock, and what it has read
  // holds for the rest of it. The engine reads through the hooks below.
  std::string VARCPTGEN(std::string_view key, std::string_view kind1, std::string_view kind2,
                        std::string_view conceptCode, std::optional<uint8_t> flag) override;
  double O_SALPRO(std::string_view secondPayrollCode, std::string_view payrollType,
                  std::string_view employee, std::string_view group, int32_t fromDay, int32_t toDay,
                  int32_t flag) override;
  std::string LEERESSO_P(std::string_view name, std::string_view year, int32_t a,
                         int32_t b) override;
  host::FileStatus getPayrollType(host::PayrollTypeRecord& tnm) override;

 protected:
  // One payment row of an employee, as the accumulations compare it.
  struct Payment {
    std::string conceptCode;  // without trailing blanks
    int32_t day = 0;          // day number; 0 when missing or not a real date
    bool hasAmount = false;
    double amount = 0;
  };
  // The setting's value as VARCPTGEN gives it ("" without a row).
  virtual std::string readSetting(const std::string& conceptCode, std::string_view key) = 0;
  // The concepts of the group, without trailing blanks.
  virtual std::vector<std::string> readGroupConcepts(const std::string& groupCode) = 0;
  // Every payment row of the employee, in any order.
  virtual void readPayments(const std::string& employee, std::vector<Payment>& payments) = 0;
  // LEERESSO_P's text for the parameter ("0" without a row or a value).
  virtual std::string readTaxParameter(const std::string& name, int64_t year) = 0;
  // The payroll type's name, or nothing without a row.
  virtual std::optional<std::string> readPayrollType(const std::string& key) = 0;

  int64_t runId_;
  host::EmployeeRecord& emp_;
  host::TaxTableRecord& tim_;
  std::optional<host::RunOutcome> outcome_;
  // The policy row that selectPolicy found, and whether it was read.
  std::optional<host::PolicyRecord> policy_;
  bool policyRead_ = false;
  LogEmployeeMarks logMarks_;

  // The concepts of the group (read once per run).
  const std::vector<std::string>& conceptsOfGroup(const std::string& groupCode);

 private:
  // The employee's payments that can lie in a range of days: those with a
  // real date and an amount, each with the number of its concept.
  struct DatedPayment {
    int32_t day;
    uint32_t conceptId;
    double amount;
  };
  const std::vector<DatedPayment>& paymentsOf(std::string_view employee);

  // The accumulations compare concepts by a number the run gives each
  // concept code it meets, and know for each group which numbers it holds
  // (kUnknown until a payment of the concept is compared).
  static constexpr int8_t kUnknown = 0, kMember = 1, kNotMember = 2;
  struct GroupMembers {
    std::string code;
    const std::vector<std::string>* concepts = nullptr;
    std::vector<int8_t> known;  // by concept number
  };
  GroupMembers& groupMembers(std::string_view groupCode);
  // Makes members.known hold every concept numbered so far.
  void learnMembers(GroupMembers& members);
  // The number of the concept code, given when first met.
  uint32_t conceptId(const std::string& conceptCode);
  // Up to this many concepts are found by comparing the codes one by one;
  // past it, through conceptIds_.
  static constexpr std::size_t kFewConcepts = 32;
  std::unordered_map<std::string, uint32_t> conceptIds_;
  std::vector<std::string> conceptNames_;
  // Groups in the order first asked for (a run asks for a handful).
  std::vector<std::unique_ptr<GroupMembers>> groupMembers_;
  ExactSum paymentSum_;

  // Settings read in this run, by concept and key; tax parameters by name
  // and year; payroll type names by key.
  std::unordered_map<std::string, std::string> settings_;
  std::string settingKey_;
  std::unordered_map<std::string, std::string> taxParameters_;
  std::unordered_map<std::string, std::optional<std::string>> payrollTypes_;
  // The concepts of each group read in this run, and the payments of the
  // last employee accumulated.
  std::unordered_map<std::string, std::vector<std::string>> groupConcepts_;
  std::string paymentsEmployee_;
  bool paymentsRead_ = false;
  std::vector<Payment> payments_;
  std::vector<DatedPayment> datedPayments_;
};

// Range ends as ISO texts. A first day below 1 puts no lower limit (any
// real date qualifies); a last day below 1 admits no date at all. Rows
// without a date never qualify.
std::string firstDate(int32_t day);
std::string lastDate(int32_t day);
// True for the ISO text of a real calendar date ("2026-02-30" is none).
bool isRealDate(std::string_view iso);

// A stored setting as VARCPTGEN gives it: an ISO date as its day number,
// anything else as stored.
std::string settingText(std::string value);

// A log line as RRU keeps it: cut at 1500 characters, then without
// trailing blanks.
std::string logLineText(std::string_view line);
// The same text without a copy when no cut is needed: a view of the line,
// or else of `storage`, which then holds the cut line.
std::string_view logLineText(std::string_view line, std::string& storage);

// The status of a read by key that finds no row.
host::FileStatus notFound(const char* fileName, std::string what);

// LEERESSO_P's text for a stored tax parameter: every digit it needs to
// come back as the same number.
std::string taxParameterText(double value);

// The first character of the text, or a blank.
std::string firstCharacter(const std::string& text);

// The columns of EMP that make the employee record, in the order an
// engine hands their texts to employeeFromTexts.
enum EmployeeColumn {
  kEmpleado,
  kApellidos,
  kNombres,
  kAntiguedad,
  kTipoNom,
  kCodNom,
  kRelLaboral,
  kProcedimto,
  kEstado,
  kIndPLiq,
  kTextColumns
};
inline constexpr const char* kEmployeeTextColumns[kTextColumns] = {
    "EMPLEADO", "APELLIDOS",   "NOMBRES",    "F_ANTIGUEDAD", "TIPO_NOM",
    "COD_NOM",  "REL_LABORAL", "PROCEDIMTO", "ESTADO",       "IND_P_LIQ"};

// The code the run asks an employee's rows with (the record's EMPLEADO
// without trailing blanks), from the code's text as the query returned it.
std::string employeeCode(std::string_view text);

// The record of a selected row, from the texts as the query returned them.
host::EmployeeRecord employeeFromTexts(const std::array<std::string_view, kTextColumns>& text,
                                       double porcRfte, double factPrest);

// The PRF record from its stored values (a column that is not there gives
// 0 or an empty text); the two counts are kept in 16 bits.
host::PolicyRecord policyFromValues(const std::string& claseTimp, int64_t nVarTrab, int64_t vrbSld,
                                    double prcObl, double exnSem);

// The VSY record without a row (zeros and a blank relation), and from the
// row's values.
host::SystemValuesRecord noSystemValues();
host::SystemValuesRecord systemValuesFromRow(double salMinLega, double salMinEmpr,
                                             double salMinConv, double porcSalInt,
                                             const std::string& relSalIn);

// The outcome the CORRIDAS row is completed with: what the run recorded,
// or that it recorded nothing.
host::RunOutcome finalOutcome(const std::optional<host::RunOutcome>& recorded);

// Refuses an operation that needs no run while one is open, and the run's
// work while none is.
void requireNoRun(bool runOpen, const char* operation);
void requireRun(bool runOpen);

// Refuses row r of an import when it has not one value per column.
void requireFullRow(const TableRows& rows, std::size_t r);

}  // namespace kvpl3::store
