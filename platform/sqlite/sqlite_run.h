// One call of KVPL3 against a SQLite database: the host's data files and
// payroll functions, working inside the run's transaction with statements
// prepared once when the run begins.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/data_files.h"
#include "host/payroll_functions.h"
#include "platform/sqlite/sqlite_db.h"
#include "platform/store/limits.h"
#include "platform/store/spool.h"
#include "platform/store/store_run.h"

namespace kvpl3::sqlite {

using store::kEndOfFile;
using store::kRecordNotFound;
// Code of an employee selection refused by the filter guard.
inline constexpr int32_t kFilterRefused = SQLITE_AUTH;

class SqliteRun : public store::StoreRun {
 public:
  SqliteRun(Database& db, int64_t runId, host::EmployeeRecord& emp, host::TaxTableRecord& tim);
  ~SqliteRun() override;
  SqliteRun(const SqliteRun&) = delete;
  SqliteRun& operator=(const SqliteRun&) = delete;
  // The bounds of the employee filter.
  void setLimits(const store::StoreLimits& limits) { limits_ = limits; }

  // A run that shows nothing until it is stored (a web run) keeps its log
  // lines and writes them to RRU many at a time, each reported stored when
  // it is kept. With only the schema's triggers in the database, an insert
  // into RRU fails only when the database itself does (a full disk, memory
  // running out), and that ends the run's transaction: a kept line that
  // cannot be written ends the attempt (store::AttemptAbandoned), and the
  // run is done again with every line written at once.
  void queueLogLines();
  // Writes the lines kept so far; false when they could not be written.
  // Lines kept when the transaction was already gone are dropped with it,
  // as they would have been had they been written.
  bool writeQueuedLines();

  // A run whose writes are queued (a web run) also makes its writes of EMP
  // and EMV, and its log lines, on a thread of its own that owns the run's
  // connection while the run calculates: each write is reported done when
  // it is kept, and the writer thread makes the kept writes in their
  // order. Every use of the connection outside the writer thread holds the
  // connection's lock; what the run never writes is read on a connection
  // of its own (readOnOwnConnection), and a read of EMV of an employee
  // whose variables the run wrote waits until those writes are made (the
  // run writes no other table it reads); a user's query waits for all of
  // them. A write the database answers otherwise than
  // reported ends the attempt (store::AttemptAbandoned) at the next write,
  // read of EMV or end of the run, and the run is done again with every
  // write answered at once. Only with the schema's own triggers, counted
  // by the run itself, and no temporary objects.
  void writeOnOwnThread();
  // Waits until every kept write is made; false when one was answered
  // otherwise than reported (the reason in queuedWriteFailure()).
  bool finishQueuedWrites();
  bool writesOnOwnThread() const { return writerThread_; }
  const std::string& queuedWriteFailure() const { return writerFailure_; }

  // With the writer thread, the run's results rows are written on it too,
  // kResultRowsPerInsert rows of a table to an insert, each batch after
  // the writes kept before it (store::StoreRun::takesResultRows).
  bool takesResultRows() const override {
    return writerThread_ && resultInserts_[0].many && resultInserts_[1].many;
  }
  void keepResultRow(int64_t order, store::EmployeeOutcome outcome) override;
  void keepResultRow(int64_t order, store::VariableWrite write) override;
  std::vector<store::Row> resultRowsLeft(store::ResultTable table) override;
  static constexpr std::size_t kResultRowsPerInsert = 64;

  // A run that shows nothing until it is stored (a web run) reads the
  // payments and worker variables of the next employees of its selection, a window of them
  // ahead, on a second read-only connection to the same file in a thread
  // of its own, while it calculates the current ones. The run never writes
  // PAGOS or VARTRAB (only the schema's own triggers are allowed for this)
  // and holds
  // the database's write lock from its first read to its last, so in
  // write-ahead-log mode the second connection sees exactly the rows the
  // run's connection would read. Whatever cannot be opened or read there is
  // read on the run's connection, as without the read-ahead.
  void readPaymentsAhead() { readPaymentsAhead_ = true; }
  // How many windows of payments were read on the second connection.
  uint64_t paymentWindowsRead() const { return paymentWindowsRead_; }
  // The windows asked of the second reader.
  uint64_t secondReaderWindows() const { return secondReaderWindows_; }
  // The processors a machine needs for a run to start the second reader
  // (the calculation, the writer and two readers); tests lower it to have
  // the second reader on any machine.
  static inline unsigned secondReaderProcessors = 4;
  // How many absence accumulations and EMV reads were answered from those
  // windows, and tax table look-ups from the rows the run kept.
  uint64_t absenceSumsAhead() const { return absenceSumsAhead_; }
  uint64_t variableReadsAhead() const { return variableReadsAhead_; }
  uint64_t taxRowsKept() const { return taxRowsKept_; }

  // host::DataFiles (sqlite_data_files.cpp)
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

  // host::PayrollFunctions (sqlite_payroll_functions.cpp)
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

  // The reads of what the run keeps (StoreRun).
  std::string readSetting(const std::string& conceptCode, std::string_view key) override;
  std::vector<std::string> readGroupConcepts(const std::string& groupCode) override;
  void readPayments(const std::string& employee, std::vector<Payment>& payments) override;
  std::string readTaxParameter(const std::string& name, int64_t year) override;
  std::optional<std::string> readPayrollType(const std::string& key) override;

  // One payment of the row the statement is on.
  static void keepPayment(sqlite3_stmt* row, std::vector<Payment>& payments);

  // One absence row as the accumulation compares it.
  struct Absence {
    std::string conceptCode;  // without trailing blanks
    std::string kind;         // without trailing blanks
    std::string date;         // as stored
    bool hasKind = false, hasDate = false, hasDays = false;
    double days = 0;
  };
  // One employee variable of EMV as the file held it when the run began.
  struct StoredVariable {
    std::string name;  // without trailing blanks
    std::string value, payrollCode;
  };
  // The payments, worker variables (VARTRAB, by number), absences and
  // employee variables (EMV) of the employees selected_[first, end), by
  // the code the run asks them with; an entry for every code read (none
  // for a window that failed).
  class WindowWorker;
  struct PaymentWindow {
    std::size_t first = 0, end = 0;
    std::vector<std::string> codes;
    std::unordered_map<std::string, std::vector<Payment>> payments;
    std::unordered_map<std::string, std::vector<std::pair<int64_t, double>>> workerVariables;
    std::unordered_map<std::string, std::vector<Absence>> absences;
    std::unordered_map<std::string, std::vector<StoredVariable>> employeeVariables;
    bool failed = false;
    bool ready = false;              // read by the worker (under its lock)
    WindowWorker* worker = nullptr;  // the worker asked to read it
  };
  class PaymentReader;
  // The window of the employee being calculated (read now if it is not
  // yet); nullptr when the run reads on its own connection.
  const PaymentWindow* currentWindow();
  // True when the employee's payments came from that window.
  bool paymentsFromWindow(const std::string& employee, std::vector<Payment>& payments);
  bool openPaymentReader();
  // The employee's absences or EMV rows read ahead; nullptr when they are
  // to be read on the run's connection.
  const std::vector<Absence>* absencesAhead(const std::string& employee);
  const std::vector<StoredVariable>* variablesAhead(const std::string& employee);
  // The employees whose EMV rows the run has written (or tried to): their
  // rows are read on the run's connection from then on.
  void noteVariableWritten(const std::string& employee);
  bool mayHaveWritten(const std::string& employee) const;
  // The employee variable from the window (true), with the status of the
  // read; false when it is to be read on the run's connection.
  bool variableFromWindow(host::EmployeeVariableRecord& emv, host::FileStatus& status);
  double sumAbsenceDays(const std::vector<Absence>& absences, const std::string& groupCode,
                        int32_t fromDay, int32_t toDay, const std::string& kind);
  uint64_t absenceSumsAhead_ = 0, variableReadsAhead_ = 0, taxRowsKept_ = 0;
  std::vector<uint64_t> variablesWritten_;  // a filter of bits
  // Set when the tables the read-ahead reads are the schema's own.
  bool absencesReadAhead_ = false, variablesReadAhead_ = false;

  // The tax table, read once on the run's connection when the run may keep
  // it: the class's rows by DESDE; a class with two rows of the same DESDE
  // is looked up by the query.
  struct TaxRow {
    double from = 0;
    bool hasTo = false;
    double to = 0, rate = 0, subtractUvt = 0, addUvt = 0;
  };
  struct TaxClass {
    std::vector<TaxRow> rows;
    bool sameFrom = false;
  };
  // nullptr when the rows are to be read by the query.
  const std::unordered_map<std::string, TaxClass>* taxTable();
  bool readTaxTable();
  std::optional<std::unordered_map<std::string, TaxClass>> taxTable_;
  bool taxTableUnavailable_ = false;
  void askNextWindows();
  void openSecondWorker();
  void dropPendingWindows();
  std::vector<std::string> windowCodes(std::size_t first, std::size_t end);
  void dropPaymentWindows();
  static constexpr std::size_t kPaymentWindow = 256;
  bool readPaymentsAhead_ = false;
  bool paymentReaderUnavailable_ = false;
  std::unique_ptr<PaymentReader> paymentReader_;
  // A second reader on a connection of its own, where the machine has the
  // processors for it: the windows ahead alternate between the two workers.
  std::unique_ptr<PaymentReader> secondReader_;
  PaymentWindow paymentWindow_;
  static constexpr std::size_t kWindowsAhead = 2;
  // The windows asked of the worker, in the order of the selection. The
  // worker goes before them: it is made after the reader and ended first.
  std::deque<std::unique_ptr<PaymentWindow>> pendingWindows_;
  std::unique_ptr<WindowWorker> windowWorker_;
  std::unique_ptr<WindowWorker> secondWorker_;
  bool workerUnavailable_ = false;
  bool secondWorkerTried_ = false;
  uint64_t paymentWindowsRead_ = 0, secondReaderWindows_ = 0;
  // Set when the run was made: every trigger of the database is the
  // schema's own.
  bool onlySchemaTriggers_ = false;

  Database& db_;
  store::StoreLimits limits_;

  // The change counters of EMP and EMV. When every trigger of the database
  // is one of the schema's own, the run turns the connection's triggers off
  // and adds to CAMBIOS itself what the counting triggers would add: one
  // for every row its writes changed, under the row's employee. A statement
  // that fires triggers keeps the pages it changes in a statement journal,
  // which the run's savepoint makes a file; a write of one row without
  // triggers needs none. With any other trigger (the user's, or a schema
  // of another version) the triggers stay on and count as always.
  bool countsChanges_ = false;
  // One more change of the table under the employee. A counter made anew
  // takes the code as the row keeps it: the code the run wrote for an
  // added row, the stored one (looked up with `stored`, bound by the
  // caller) for an updated row.
  host::FileStatus countChange(const char* table, const std::string& employee, Statement* stored);

  // The selection, fixed when its query ran. The rows' values are kept in
  // selectedValues_ (outside memory when they are many); each selected row
  // is where its values start.
  struct SelectedRow {
    std::size_t offset;
    int64_t added = 0;  // the employee's place in the order of addition
  };
  host::FileStatus readSelection(std::string_view statement);
  // Puts the selection in the order the employees were added.
  host::FileStatus sortByAddition();
  // The order of every employee, when the selection is large and the order
  // table the schema's own; false when each is to be looked up instead.
  bool readAdditionOrder();
  // The employee's place in the order read (INT64_MAX: not in it).
  int64_t addedAs(const std::string& employee) const;
  static constexpr std::size_t kOrderReadWhole = 1024;
  static constexpr int64_t kOrderReadWholeAtMost = 250000;
  std::unordered_map<std::string, int64_t> additionOrder_;
  void clearSelection();
  std::vector<SelectedRow> selected_;
  std::unique_ptr<store::Spool> selectedValues_;
  std::size_t nextSelected_ = 0;

  Statement updateEmployee_, payrollType_, getVariable_, putVariable_, addVariable_, addLogLine_,
      setting_, paymentsOfEmployee_, conceptsOfGroup_, absenceDays_, workerVariable_, taxParameter_,
      taxRow_;
  // The log lines kept: their texts one after another, and where each ends.
  static constexpr std::size_t kLinesPerInsert = 64;
  static constexpr std::size_t kQueuedLines = 512;
  static constexpr std::size_t kQueuedBytes = std::size_t{1} << 16;
  bool queueLines_ = false;
  std::string queuedText_;
  std::vector<std::size_t> queuedEnds_;
  std::optional<Statement> addLogLines_;  // kLinesPerInsert lines at once
  // Used only when the run counts the changes itself.
  std::optional<Statement> addToCounter_, newCounter_, employeeOfEmp_, employeeOfEmv_;

  // The writes made at once, as the module is answered without a writer
  // thread, and on the writer thread.
  host::FileStatus writeEmployee(double percent, std::string_view procedure,
                                 const std::string& code);
  host::FileStatus writeVariable(std::string_view value, const std::string& employee,
                                 const std::string& variable);
  host::FileStatus writeNewVariable(const std::string& employee, const std::string& variable,
                                    std::string_view value, const std::string& payrollCode);

  // The writer thread (writeOnOwnThread). The run keeps its writes in
  // batch_ and hands a batch over when it is full, before a read that
  // must see its writes, and at the end; the writer makes the batches in
  // order, each write holding connection_. Writes are numbered in the
  // order they were kept; writesMade_ is the number of the last one made.
  struct QueuedWrite {
    enum Kind : uint8_t {
      kEmployee,
      kVariable,
      kNewVariable,
      kLogLines,
      kResultRows
    } kind = kEmployee;
    double percent = 0;
    std::string employee, name, value, payrollCode;
    std::string lineText;               // kLogLines: the lines one after another ...
    std::vector<std::size_t> lineEnds;  // ... and where each ends
    // kResultRows: a whole insert's rows of one table, made into the
    // table's values on the writer thread.
    store::ResultBatch results;
  };
  // The insert of kResultRowsPerInsert rows of each results table (none
  // when it could not be made: the rows are then all written at the
  // commit), and the rows kept for the next one.
  struct ResultInsert {
    std::optional<Statement> many;
    store::ResultBatch pending;
  };
  std::array<ResultInsert, 2> resultInserts_;
  void prepareResultInserts();
  // Hands the table's kept rows over when they fill an insert.
  void keepResultRows(ResultInsert& insert);
  bool insertResultRows(const QueuedWrite& write, std::string& failure);
  struct WriteBatch {
    std::vector<QueuedWrite> writes;
    uint64_t last = 0;  // the number of its last write
  };
  // The lock of the run's connection while the writer thread runs (an
  // empty lock otherwise).
  class ConnectionHold;
  // For a statement of the run's connection.
  ConnectionHold holdConnection(const Statement& statement);
  ConnectionHold holdConnection();
  // The reads of what the run never writes (settings, payments, worker
  // variables, absences, tax rows and parameters, payroll types) go to a
  // connection of their own while the writer thread runs, in one read
  // transaction: the run holds the write lock, so it sees what the run's
  // connection would. False (the reads stay where they were) when it
  // cannot be opened.
  bool readOnOwnConnection();
  // The statements that readOnOwnConnection moves to that connection.
  std::array<Statement*, 8> ownReadStatements();
  std::unique_ptr<Database> ownReads_;
  // A variable of an employee whose variables the run has not written
  // (mayHaveWritten) is read there too; one that may have been written is
  // read on the run's connection once the writes kept for it are made.
  std::optional<Statement> ownVariable_;
  void keepWrite(QueuedWrite write);
  // The log lines kept since the last batch, as one write.
  void keepQueuedLines();
  // Hands batch_ over (AttemptAbandoned when a write already failed).
  void handOverBatch();
  // Waits until the writes up to `number` are made; AttemptAbandoned when
  // one failed.
  void awaitWrites(uint64_t number);
  // Hands over what is kept (the log lines too) and waits for all of it.
  void awaitAllWrites();
  void writerLoop();
  bool makeWrite(const QueuedWrite& write, std::string& failure);
  // The lines as inserts of kLinesPerInsert rows and the rest one by one;
  // with holdEach, each insert holds connection_.
  bool insertLines(std::string_view text, const std::vector<std::size_t>& ends, bool holdEach);
  void stopWriter() noexcept;
  // The log's writes gathered while the writer thread runs.
  void gatherLogWrites();
  void endGathering() noexcept;
  bool gatheringLog_ = false;
  [[noreturn]] void abandonAttempt() const;
  static constexpr std::size_t kWritesPerBatch = 64;
  static constexpr std::size_t kBatchesQueued = 16;
  bool writerThread_ = false;
  // The lock of the run's connection. Each holder keeps it a few
  // microseconds (one statement, or one write with its counter), so a
  // waiter spins rather than sleeps; the run's reads go before the
  // writer's next write.
  class ConnectionLock {
   public:
    void lockForRead();
    void lockForWrite();
    // Notes whether the connection still holds the run's write
    // transaction, for those who cannot take the lock to look.
    void unlock() {
      writing_.store(sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE, std::memory_order_relaxed);
      held_.store(false, std::memory_order_release);
    }
    void watch(sqlite3* db) {
      db_ = db;
      writing_.store(sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE);
    }
    bool writing() const { return writing_.load(std::memory_order_relaxed); }

   private:
    bool tryLock() {
      bool expected = false;
      return held_.compare_exchange_weak(expected, true, std::memory_order_acquire,
                                         std::memory_order_relaxed);
    }
    std::atomic<bool> held_{false};
    std::atomic<int> readsWaiting_{0};
    std::atomic<bool> writing_{false};
    sqlite3* db_ = nullptr;
  };
  class ConnectionHold {
   public:
    ConnectionHold() = default;
    explicit ConnectionHold(ConnectionLock* lock) : lock_(lock) {}
    ConnectionHold(ConnectionHold&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    ConnectionHold& operator=(ConnectionHold&& other) noexcept {
      if (this != &other) {
        release();
        lock_ = std::exchange(other.lock_, nullptr);
      }
      return *this;
    }
    ~ConnectionHold() { release(); }
    void release() {
      if (lock_) lock_->unlock();
      lock_ = nullptr;
    }

   private:
    ConnectionLock* lock_ = nullptr;
  };
  ConnectionLock connection_;
  ConnectionHold writerHold();
  std::mutex queueLock_;
  std::condition_variable batchReady_, batchMade_;
  std::deque<WriteBatch> batches_;
  WriteBatch batch_;
  uint64_t writesKept_ = 0;
  uint64_t writesMade_ = 0;    // under queueLock_
  bool stopping_ = false;      // under queueLock_
  bool writerFailed_ = false;  // under queueLock_
  std::string writerFailure_;  // set with writerFailed_
  // The number of the last kept write of EMV of each employee, by the
  // code as the run writes it (without trailing blanks).
  std::unordered_map<std::string, uint64_t> variableWrites_;
  std::thread writer_;
};

}  // namespace kvpl3::sqlite
