// The store: the database behind the kvpl3 command, whatever its engine.
//
// One Store is one connection to one database and serves one thread. The
// command opens it, asks it for the schema, the demo data, imports and
// settings, and runs one call of KVPL3 at a time through it:
//
//   store->loadSystemValues(VSY);
//   store->beginRun(request, EMP, TIM);   // transaction + CORRIDAS row
//   instances.files = &store->files();  instances.functions = &store->functions();
//   KVPL3();                              // the module calls recordRunOutcome
//   store->setRunResults(results);        // what DeferredRun kept on the way
//   store->commitRun();                   // everything becomes visible at once
//
// A run whose writes or files failed is not committed so: the command calls
// commitRegisterOnly instead, which keeps its register row and its log.
//
// A run is atomic: its writes to EMP, EMV, RRU and CORRIDAS and its results
// become visible together at commitRun; a run rolled back, killed or crashed
// leaves none of them. Destroying a store in the middle of a run rolls the
// run back. A simulation commits the same, without its writes to EMP and
// EMV; applyRun writes them later, and revertRun puts a run's writes back.
//
// Engines: SQLite (openSqliteStore, the embedded default) and PostgreSQL
// (openPostgresStore). The SQL that both engines share, the schema, the
// demo payroll, the database check and the store core (store_core.h: the
// run lifecycle, written once over each engine's database_engine.h) live
// in this folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/data_files.h"
#include "host/payroll_functions.h"
#include "host/records.h"
#include "platform/store/limits.h"
#include "platform/store/rows.h"
#include "platform/store/run_export.h"
#include "platform/store/run_history.h"
#include "platform/store/run_results.h"
#include "platform/store/sql_session.h"

namespace kvpl3::store {

// A failure of the database itself: it carries the database's own error
// code and message, and what the store was doing when it failed.
class StoreError : public std::runtime_error {
 public:
  // codeText, when given, is how the database itself writes the code (a
  // SQLSTATE such as "08006").
  StoreError(int code, std::string databaseMessage, std::string context, std::string codeText = "")
      : std::runtime_error(context + ": " + databaseMessage + " (código " +
                           (codeText.empty() ? std::to_string(code) : codeText) + ")"),
        code_(code),
        databaseMessage_(std::move(databaseMessage)),
        context_(std::move(context)) {}

  int code() const { return code_; }
  const std::string& databaseMessage() const { return databaseMessage_; }
  const std::string& context() const { return context_; }

 private:
  int code_;
  std::string databaseMessage_;
  std::string context_;
};

// A problem of the user's input to the store (an unknown table or column in
// an import, a value that is not of the column's kind, a schema that already
// exists). The message says what is wrong and where, in Spanish.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A run whose writes were queued (RunRequest::queuedWrites) and reported
// as accepted before the database had answered, when one of them turned
// out refused or changed other rows than reported: the module went on
// from a status that was not the database's. Store::restartRun undoes
// the attempt; the run is then done again from its start with every write
// answered at once.
class AttemptAbandoned : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How an import treats the rows already stored.
struct ImportOptions {
  // Tables with a key: a row whose key is stored replaces the stored row's
  // values of the file's columns (without it, such a row is an error).
  bool update = false;
  // PAGOS and AUSENCIAS: the stored rows of the employees and months that
  // the file holds are removed first.
  bool replace = false;
  // PAGOS and AUSENCIAS: rows identical to a stored row are added as well
  // (without it, they are an error: the file was most likely imported
  // before).
  bool allowRepeats = false;
};

// A row of the file that cannot be imported, by its line in the file.
struct ImportProblem {
  int64_t line = 0;
  std::string what;  // Spanish, without the line
};

struct ImportCheck {
  std::vector<ImportProblem> problems;  // the first ones, by line
  int64_t problemCount = 0;             // all of them
  int64_t rows = 0;                     // rows added to the import
  int64_t updates = 0;                  // of them, rows that replace a stored row of their key
  int64_t removed = 0;                  // stored rows that the replace removes
};

// One import into one table, in one transaction: rows are added one by one
// (the memory it takes does not grow with them), checked against the stored
// rows, and stored by commit. Destroyed without commit, it stores nothing.
class TableImport {
 public:
  virtual ~TableImport() = default;
  // One row of the file's columns, with its line in the file (each row's line
  // after the one of the row before: the lines key the staged rows).
  virtual void add(int64_t line, const std::vector<Value>& row) = 0;
  // After the last add: what keeps the rows from being stored (at most
  // `limit` problems listed, all counted). A replace removes the stored
  // rows here already, inside the transaction.
  virtual ImportCheck check(std::size_t limit) = 0;
  // Stores the rows; only after a check that found no problem.
  virtual void commit() = 0;
};

// Why a run's log cannot be told by employee: the run does not exist, kept
// no record of its employees (a run of an earlier kvpl3), or did not
// select the employee. The message says which, in Spanish.
class LogByEmployeeRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What kvpl3 check looks at: the year of the UVT and, when given, the
// concept and the period of the run to come (ISO dates), for the checks
// that need them.
struct CheckRequest {
  std::string year;
  std::string conceptCode;
  std::string from;
  std::string to;
};

// One finding of kvpl3 check, for programs: a code that stays the same
// whatever the message says (such as "UVT_FALTA" or "CLAVE_DESCONOCIDA"),
// whether it only warns, the table it is about and the key of what in the
// table (empty when it is about the whole table), and the Spanish message.
struct CheckFinding {
  std::string code;
  bool warning = false;
  std::string table;
  std::string key;
  std::string message;  // without the "aviso: " of a warning's line
  // The line kvpl3 check prints for it.
  std::string line() const { return warning ? "aviso: " + message : message; }
};

struct CheckFindings {
  std::vector<std::string> problems;   // the lines of the problems
  std::vector<std::string> warnings;   // and of the warnings ("aviso: ...")
  std::vector<CheckFinding> findings;  // the same, problems first
};

// What the run register keeps about a call of KVPL3.
struct RunRequest {
  std::string user;         // GLO:USUARIO
  std::string conceptCode;  // CPT:Concepto
  std::string period;       // the run's period as the user gave it, e.g. "2025-12-01 a 2026-11-30"
  std::string mode;         // "web" or "interactiva"
  // A simulation: the run's writes to EMP and EMV are undone when it is
  // stored; its register row, log and results are kept.
  bool simulation = false;
  // The store may queue the run's writes and report each as accepted when
  // it can tell beforehand what the database will answer, sending them
  // many at a time; a queued write the database then answers otherwise
  // ends the attempt with AttemptAbandoned. Only for a run that shows
  // nothing to anybody until it is stored (a web run).
  bool queuedWrites = false;
  // A run that does not keep the database to itself: on PostgreSQL it waits
  // only for runs that are not shared (and they for it), so that the web
  // process may run at the same time runs it has found to select different
  // employees. The file database keeps one run at a time all the same.
  bool shared = false;
};

class Store {
 public:
  virtual ~Store() = default;

  // How long the employee filter may run and how much memory it may use,
  // and how long a lock is waited for (limits.h).
  virtual void setLimits(const StoreLimits& limits) = 0;

  // True when the database already holds the kvpl3 tables.
  virtual bool hasSchema() = 0;
  // The schema's tables the database lacks (a database made by an earlier
  // kvpl3), in the schema's order.
  std::vector<std::string> missingTables();
  // The columns of the run history's tables that the database lacks, as
  // TABLE.COLUMN (a database made by an earlier kvpl3 whose results rows
  // kept fewer figures). The tables users may turn into views of their own
  // payroll system are not looked at.
  std::vector<std::string> missingColumns();
  // kvpl3 init: creates every table and index; InputError when the schema
  // (or any of its tables) already exists.
  virtual void createSchema() = 0;
  // kvpl3 init --demo: fills the new schema with the demo payroll.
  virtual void loadDemo();

  // The VSY row (zeros and a blank relation when the table is empty).
  virtual void loadSystemValues(host::SystemValuesRecord& vsy);

  // Starts one call of KVPL3: opens the run's transaction and adds its
  // CORRIDAS row; returns the run's ID. Until commitRun or rollbackRun,
  // files() and functions() work for this run: they read the current
  // employee from `emp` (LEERVRBTRB, O_REVAPE) and fill `tim` (O_TABIMP).
  // Both records must outlive the run.
  virtual int64_t beginRun(const RunRequest& request, host::EmployeeRecord& emp,
                           host::TaxTableRecord& tim) = 0;
  virtual host::DataFiles& files() = 0;
  virtual host::PayrollFunctions& functions() = 0;
  // The codes of the employees an employee statement selects now, through
  // the same guard as a run's selection, outside any run and writing
  // nothing; none when the store does not tell (the file database) or the
  // statement is refused or fails (a run of it would say why).
  virtual std::optional<std::vector<std::string>> employeesSelectedBy(std::string_view statement);
  // The results commitRun stores with the run (set before it; a run
  // committed without them keeps no results rows).
  virtual void setRunResults(RunResults results) = 0;
  // Where the open run's results rows may go as they become final, to be
  // written while the run goes on (RunResults::streamTo); nullptr when they
  // are all written by commitRun. Those results are then the ones to give
  // setRunResults.
  virtual ResultStream* resultStream() { return nullptr; }
  // Completes the CORRIDAS row (end time, processed count and outcome as
  // recordRunOutcome left them), stores the run's results and commits
  // everything the run wrote. A simulation's writes to EMP and EMV are
  // undone first: its register row, log and results are what is committed.
  virtual void commitRun() = 0;
  // Drops everything the run wrote, its CORRIDAS row included.
  virtual void rollbackRun() = 0;
  // Ends a run that must not count: drops what it wrote to EMP and EMV,
  // keeps its CORRIDAS row, completed with `outcome`, and the log lines it
  // could write, and commits only that. When the database itself undid the
  // run's transaction the row is written again under the same ID, without
  // the log. Throws StoreError when not even the row can be stored (the run
  // is then rolled back whole).
  virtual void commitRegisterOnly(const host::RunOutcome& outcome) = 0;
  // A run with queued writes: sends what is still queued once the module
  // has returned (AttemptAbandoned when a write was answered otherwise
  // than reported). Nothing to do on a store that queues no writes.
  virtual void confirmRunWrites() {}
  // After AttemptAbandoned: undoes everything the attempt wrote, its
  // CORRIDAS row included, keeping the run's transaction and lock; the
  // next beginRun starts the run again under the same ID, so that it gets
  // the number, the data and the register it would have had without the
  // attempt.
  virtual void restartRun() { throw std::logic_error("restartRun: this store queues no writes"); }

  // The register: the latest committed run, and a run's log lines in the
  // order written.
  virtual std::optional<int64_t> lastRunId();
  virtual std::vector<std::string> logLines(int64_t runId);
  // The same lines handed one at a time to `line`, in the order written,
  // never all of them held at once; returns how many were handed.
  virtual int64_t forEachLogLine(int64_t runId,
                                 const std::function<void(const std::string&)>& line) {
    std::vector<std::string> lines = logLines(runId);
    for (const std::string& text : lines) line(text);
    return static_cast<int64_t>(lines.size());
  }
  // Only the lines the run wrote while it was processing the employee
  // (its code; empty: every line of the run), handed the same way. Throws
  // LogByEmployeeRefused when the run does not exist, kept no record of
  // its employees or did not select the employee; 0 is an employee the
  // run selected that wrote no line.
  int64_t forEachLogLine(int64_t runId, const std::function<void(const std::string&)>& line,
                         std::string_view employee);

  // The run history (run_history.h), each in a transaction of its own that
  // holds the lock a run holds. Refusals are RunRefused; nothing changes.
  ApplyReport applyRun(int64_t runId, const std::string& user);
  RevertReport revertRun(int64_t runId, const std::string& user, bool force);
  std::vector<RunListing> listRuns(const std::string& fromDate, const std::string& user);
  std::vector<ResultListing> runResults(int64_t runId, const std::string& employee);
  // The run's export put together (name and content, empty when none).
  std::pair<std::string, std::string> runExport(int64_t runId);
  // The same a piece at a time (run_history.h): how it is kept, each piece
  // read on its own, and the pieces handed in order.
  StoredExport storedExport(int64_t runId);
  std::string exportPiece(int64_t runId, const StoredExport& stored, std::size_t index);
  std::string forEachExportPiece(int64_t runId,
                                 const std::function<void(const std::string&)>& piece);
  // The run and its results as kvpl3 exportar writes them (run_export.h).
  std::optional<ExportedRun> exportedRun(int64_t runId);

  // kvpl3 check: what in the database will not work for a run of the year
  // (problems), and what may be a mistake but does not keep the run from
  // working ("aviso: ..." warnings, such as the current-law caps not
  // switched on for the year); Spanish, one finding per line.
  virtual CheckFindings review(const CheckRequest& request);
  std::vector<std::string> check(const CheckRequest& request) { return review(request).problems; }
  std::vector<std::string> check(std::string_view year) {
    return check(CheckRequest{std::string(year), {}, {}, {}});
  }
  std::vector<std::string> checkWarnings(std::string_view year) {
    return review(CheckRequest{std::string(year), {}, {}, {}}).warnings;
  }

  // Adds the rows to their table in one transaction (all or none). The
  // table and column names must be the schema's (InputError otherwise).
  virtual void insertRows(const TableRows& rows);
  // Starts an import of rows of the columns into the table (names of the
  // schema; InputError when the options do not fit the table). The import
  // must end before any other call of the store.
  virtual std::unique_ptr<TableImport> beginImport(std::string_view table,
                                                   const std::vector<std::string>& columns,
                                                   const ImportOptions& options) = 0;
  // The concept codes that have at least one policy setting, in code order.
  virtual std::vector<std::string> settingConcepts();
  // Sets (adds or replaces) a policy setting of a concept.
  virtual void setSetting(std::string_view conceptCode, std::string_view key,
                          std::string_view value);

 protected:
  // True when the database has a table of that name.
  virtual bool hasTable(const std::string& name) = 0;
  // The names of the columns the database's table has (none when it has
  // no such table).
  virtual std::vector<std::string> columnsOf(const std::string& table) = 0;
  // The connection as the run history uses it.
  virtual SqlSession& session() = 0;
  // Runs the work in a transaction that holds the run lock, committing it
  // when the work returns and rolling it back when it throws.
  virtual void inRunLock(const std::function<void()>& work) = 0;
  // Runs the work in a transaction of its own (committed when the work
  // returns, rolled back when it throws); refuses the operation while a run
  // is open.
  virtual void inTransaction(const char* operation, const std::function<void()>& work) = 0;
  // Adds the rows to their table inside the transaction that is open
  // (StoreError naming the row the database refuses).
  virtual void addRows(const TableRows& rows) = 0;
};

// Opens (or, with createIfMissing, creates) the SQLite database file.
// Defined by the kvpl3_sqlite library. Throws StoreError. The store's
// limits are the environment's (limitsFromEnvironment).
std::unique_ptr<Store> openSqliteStore(const std::string& path, bool createIfMissing);
// Opens the file only to read it: nothing in the file changes (not even its
// journal mode), and a file the user may only read can be read. Every
// write through the store fails (the connection is query-only, or opened
// read-only where the file or its folder cannot be written).
std::unique_ptr<Store> openSqliteStoreForReading(const std::string& path);

// Connects to the PostgreSQL database named by the URI
// ("postgresql://user@host:port/database" or "postgres://..."); the
// database itself must exist. Defined by the kvpl3_postgres library.
// Throws StoreError. The store's limits are the environment's.
std::unique_ptr<Store> openPostgresStore(const std::string& uri);
// Connects for reading only: every transaction of the session is read-only.
std::unique_ptr<Store> openPostgresStoreForReading(const std::string& uri);

// Reads a CSV text (a header row with column names, then one row per line)
// into rows for the table, each value converted to its column's kind, with
// the default dialect (csv_import.h). Throws InputError with every problem,
// one per line, each naming its line and column.
TableRows rowsFromCsv(std::string_view table, std::string_view csvText);

}  // namespace kvpl3::store
