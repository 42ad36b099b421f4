// One call of KVPL3 against a PostgreSQL database: the host's data files
// and payroll functions, working inside the run's transaction with
// statements prepared once when the run begins. A write that fails is
// undone alone (each runs under a savepoint), so that the run can go on
// as it does on any other store.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/data_files.h"
#include "host/payroll_functions.h"
#include "platform/postgres/employee_filter.h"
#include "platform/postgres/pg_db.h"
#include "platform/store/limits.h"
#include "platform/store/store_run.h"

namespace kvpl3::postgres {

using store::kEndOfFile;
using store::kRecordNotFound;

class PostgresRun : public store::StoreRun {
 public:
  PostgresRun(Connection& db, int64_t runId, host::EmployeeRecord& emp, host::TaxTableRecord& tim);
  // Answers still owed are read and dropped, so that the connection can
  // take the rollback that follows.
  ~PostgresRun() override;
  // The bounds of the employee filter.
  void setLimits(const store::StoreLimits& limits) { limits_ = limits; }
  // Queued writes (store::RunRequest::queuedWrites): a write whose answer
  // the run can tell beforehand is kept and reported as accepted; the kept
  // writes go to the server together, in one round trip, before any read
  // of the run, when enough of them wait, and by flushWrites.
  void queueWrites() { queueWrites_ = true; }
  // Sends the queued writes and checks each answer against the status the
  // module was given (store::AttemptAbandoned when one differs).
  void flushWrites();
  // How many queued log lines travel as the rows of one statement.
  static constexpr std::size_t kLogLinesAStatement = 500;

  // host::DataFiles (postgres_data_files.cpp)
  host::FileStatus selectEmployees(std::string_view statement) override;
  int32_t nextEmployee(host::EmployeeRecord& emp) override;
  // The selection is read whole when its query runs.
  int64_t selectionSize() const override { return static_cast<int64_t>(selected_.size()); }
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
  // A write kept to be sent later: its statement and values, and whether
  // it was reported as changing a row (an update). Consecutive log lines
  // travel as one statement.
  struct QueuedWrite {
    const Statement* statement = nullptr;  // nullptr: a log line
    Params params;
    bool changesRow = false;
    std::string line;
  };
  void queue(QueuedWrite write);
  // Sends writes of one kind as one statement (updateEmployees_ or
  // addVariables_ for several, the write's own statement for one).
  bool sendTogether(const Statement& together, const std::vector<QueuedWrite*>& writes);
  // Sends the queued writes without waiting for their answers: the server
  // works on them while the run goes on.
  void sendQueued();
  // Waits for every answer still owed and leaves pipeline mode.
  void collectAnswers();
  // Reads the first answer owed; false when the server gave none (the
  // connection failed). A refusal is kept in refusal_.
  bool collectOne();
  // Reads the answers that have come, without waiting for the others; a
  // refusal among them ends the attempt as at a read.
  void collectArrived();
  // Before the run reads the database: what it wrote must be there.
  void settle() {
    if (!queued_.empty() || !owed_.empty() || abandoned_) flushWrites();
  }
  [[noreturn]] void abandon(const std::string& why);
  bool queueWrites_ = false;
  bool abandoned_ = false;
  std::vector<QueuedWrite> queued_;
  std::size_t queuedWrites_ = 0, queuedLines_ = 0;  // of queued_: writes, log lines
  // The answers owed for writes sent, in order: what each statement was
  // reported to do (a row changed; so many log lines stored), and the end
  // of each batch (its sync).
  struct Owed {
    bool sync = false;
    bool changesRow = false;
    int64_t lines = 0;  // a statement of log lines: how many
    int64_t rows = 0;   // a statement of several writes: the rows they change
  };
  std::deque<Owed> owed_;
  std::string refusal_;  // the first answer that differed from the module's
  bool inPipeline_ = false;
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

  // The selection, fixed when its query ran. Each row keeps only its
  // column texts, packed one after another in selectedTexts_ (a length,
  // then the bytes), and its two amounts; the blank-padded record is made
  // when the row is visited.
  struct SelectedRow {
    std::size_t texts = 0;  // where the row's texts start in selectedTexts_
    double porcRfte = 0, factPrest = 0;
  };
  std::vector<SelectedRow> selected_;
  std::string selectedTexts_;
  std::size_t nextSelected_ = 0;
  void keepSelected(const std::array<std::string_view, store::kTextColumns>& texts, double porcRfte,
                    double factPrest);
  std::array<std::string_view, store::kTextColumns> selectedTexts(std::size_t row) const;
  // The code of a selected row, without trailing blanks.
  std::string selectedCode(std::size_t row) const;

  // What the run reads of each employee but never writes (payments,
  // absences, worker variables) is read for the employee being calculated
  // and the next ones of the selection together, in one statement per
  // table and window of employees.
  struct Absence {
    std::string conceptCode;          // without trailing blanks
    std::optional<std::string> kind;  // without trailing blanks
    std::optional<std::string> date;  // as stored
    std::optional<double> days;
  };
  // A worker variable of EMV as the run last knows it: the rows read with
  // the window, with the run's own writes made to them since.
  struct Variable {
    std::string name;  // without trailing blanks
    std::string value, payrollCode;
  };
  struct Ahead {
    std::unordered_map<std::string, std::vector<Payment>> payments;
    std::unordered_map<std::string, std::vector<Variable>> employeeVariables;
    std::unordered_map<std::string, std::vector<Absence>> absences;
    std::unordered_map<std::string, std::vector<std::pair<int64_t, double>>> workerVariables;
  };
  // The rows of the employee, reading the window that starts with it when
  // it is the one being calculated and is not read yet; nullptr for an
  // employee outside the selection's window.
  const Ahead* ahead(const std::string& employee);
  // The employee's variables in the window, or nullptr when the window
  // does not hold the employee (for the run's own writes).
  std::vector<Variable>* variablesInWindow(const std::string& employee);
  Ahead ahead_;
  std::size_t aheadEnd_ = 0;  // the window holds selected_ up to here
  // The window of the employees selected_[first, end): reads the four
  // tables on the run's connection.
  void readWindow(std::size_t first, std::size_t end);
  std::vector<std::string> windowCodes(std::size_t first, std::size_t end) const;
  // The rows of the tables the run never writes (payments, absences,
  // VARTRAB), with an entry for every code, and those of EMV.
  // One payment row from its concept, date and amount, read from column
  // `first` on.
  static Payment paymentAt(const Result& rows, int r, int first);
  static void keepPayments(const Result& rows, Ahead& into);
  static void keepAbsences(const Result& rows, Ahead& into);
  static void keepWorkerVariables(const Result& rows, Ahead& into);
  static void keepEmployeeVariables(const Result& rows, Ahead& into);

  // With queued writes, the next window is read while the run calculates
  // the current one, on more sessions of the same database, each reading
  // a part of the window in a thread of its own. What another session sees
  // of payments, absences and VARTRAB is what the run's would, the run
  // holding no change to them; of EMV it sees the rows without the run's
  // own writes, which are made to them when the window is taken.
  struct VariableWrite {
    bool add = false;  // an add; else an update of the value
    std::string name, value, payrollCode;
  };
  struct NextWindow {
    std::size_t first = 0, end = 0;
    struct Part {
      Ahead rows;
      std::thread worker;
      bool failed = false;
    };
    std::array<Part, 4> parts;
  };
  // A session the next windows are read on, and its statements.
  struct Reader {
    explicit Reader(const Connection& run);
    Connection db;
    Statement payments, absences, workerVariables, employeeVariables;
  };
  void readNextWindow();
  // True when the window selected_[first, end) was read ahead; it is then
  // ahead_.
  bool takeNextWindow(std::size_t first, std::size_t end);
  void dropNextWindow();
  void joinReaders();
  // Keeps an EMV write of the run (queued or made at once) for the
  // windows read on the other sessions.
  void noteVariableWrite(const std::string& employee, VariableWrite write);
  std::vector<std::unique_ptr<Reader>> readers_;
  bool readerUnavailable_ = false;
  std::unique_ptr<NextWindow> nextWindow_;
  // The EMV writes of the run so far that a window read later may need,
  // by employee, in order (with queued writes only): those of an employee
  // outside the window the run holds, and those of an employee the
  // selection holds more than once. An employee of the window held now
  // comes in no later window otherwise.
  std::unordered_map<std::string, std::vector<VariableWrite>> variableWrites_;
  std::unordered_set<std::string> selectedTwice_;
  // The selection's query ran before in this run: the windows are read on
  // the run's connection (the writes kept above are those of one
  // selection).
  bool selectedBefore_ = false;

  // The tax table, read once per run (the run never writes it): its rows
  // by class without trailing blanks, each class's rows by DESDE.
  struct TaxRow {
    double from = 0;
    std::optional<double> to;
    double rate = 0, subtractUvt = 0, addUvt = 0;
  };
  std::optional<std::unordered_map<std::string, std::vector<TaxRow>>> taxRows_;

  Statement updateEmployee_, payrollType_, getVariable_, putVariable_, addVariable_, addLogLine_,
      setting_, paymentsOfEmployee_, conceptsOfGroup_, absenceDays_, workerVariable_, taxParameter_,
      allTaxRows_, employeeOrder_, paymentsOfEmployees_, absencesOfEmployees_,
      workerVariablesOfEmployees_, employeeVariablesOfEmployees_, addLogLines_, updateEmployees_,
      addVariables_, addLogLineRows_;
};

}  // namespace kvpl3::postgres
