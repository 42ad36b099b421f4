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
//   store->commitRun();                   // everything becomes visible at once
//
// A run whose writes or files failed is not committed so: the command calls
// commitRegisterOnly instead, which keeps its register row and its log.
//
// A run is atomic: its writes to EMP, EMV, RRU and CORRIDAS become visible
// together at commitRun; a run rolled back, killed or crashed leaves none of
// them. Destroying a store in the middle of a run rolls the run back.
//
// Engines: SQLite (openSqliteStore, the embedded default) and PostgreSQL
// (openPostgresStore). The SQL that both engines share, the schema, the
// demo payroll and the database check live in this folder.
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

// What the run register keeps about a call of KVPL3.
struct RunRequest {
  std::string user;     // GLO:USUARIO
  std::string conceptCode;  // CPT:Concepto
  std::string period;   // the run's period as the user gave it, e.g. "2025-12-01 a 2026-11-30"
  std::string mode;     // "web" or "interactiva"
};

class Store {
 public:
  virtual ~Store() = default;

  // How long the employee filter may run and how much memory it may use,
  // and how long a lock is waited for (limits.h).
  virtual void setLimits(const StoreLimits& limits) = 0;

  // True when the database already holds the kvpl3 tables.
  virtual bool hasSchema() = 0;
  // kvpl3 init: creates every table and index; InputError when the schema
  // (or any of its tables) already exists.
  virtual void createSchema() = 0;
  // kvpl3 init --demo: fills the new schema with the demo payroll.
  virtual void loadDemo() = 0;

  // The VSY row (zeros and a blank relation when the table is empty).
  virtual void loadSystemValues(host::SystemValuesRecord& vsy) = 0;

  // Starts one call of KVPL3: opens the run's transaction and adds its
  // CORRIDAS row; returns the run's ID. Until commitRun or rollbackRun,
  // files() and functions() work for this run: they read the current
  // employee from `emp` (LEERVRBTRB, O_REVAPE) and fill `tim` (O_TABIMP).
  // Both records must outlive the run.
  virtual int64_t beginRun(const RunRequest& request, host::EmployeeRecord& emp,
                           host::TaxTableRecord& tim) = 0;
  virtual host::DataFiles& files() = 0;
  virtual host::PayrollFunctions& functions() = 0;
  // Completes the CORRIDAS row (end time, processed count and outcome as
  // recordRunOutcome left them) and commits everything the run wrote.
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

  // The register: the latest committed run, and a run's log lines in the
  // order written.
  virtual std::optional<int64_t> lastRunId() = 0;
  virtual std::vector<std::string> logLines(int64_t runId) = 0;
  // The same lines handed one at a time to `line`, in the order written,
  // never all of them held at once; returns how many were handed.
  virtual int64_t forEachLogLine(int64_t runId,
                                 const std::function<void(const std::string&)>& line) {
    std::vector<std::string> lines = logLines(runId);
    for (const std::string& text : lines) line(text);
    return static_cast<int64_t>(lines.size());
  }

  // kvpl3 check: what in the database will not work for a run of the year
  // (Spanish, one finding per line; empty when all is well).
  virtual std::vector<std::string> check(std::string_view year) = 0;
  // Warnings of kvpl3 check ("aviso: ..."): nothing that keeps the run from
  // working, such as the current-law caps not switched on for the year.
  virtual std::vector<std::string> checkWarnings(std::string_view year) = 0;

  // Adds the rows to their table in one transaction (all or none). The
  // table and column names must be the schema's (InputError otherwise).
  virtual void insertRows(const TableRows& rows) = 0;
  // The concept codes that have at least one policy setting, in code order.
  virtual std::vector<std::string> settingConcepts() = 0;
  // Sets (adds or replaces) a policy setting of a concept.
  virtual void setSetting(std::string_view conceptCode, std::string_view key,
                          std::string_view value) = 0;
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
// into rows for the table, each value converted to its column's kind.
// Throws InputError naming the line and column of a bad value.
TableRows rowsFromCsv(std::string_view table, std::string_view csvText);

}  // namespace kvpl3::store
