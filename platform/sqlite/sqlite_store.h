// The SQLite store: one database file, one connection, one run at a time.
// The file is kept in write-ahead-log mode, so other connections keep
// reading the last committed state while a run writes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/sqlite/sqlite_db.h"
#include "platform/sqlite/sqlite_run.h"
#include "platform/store/store.h"

namespace kvpl3::sqlite {

class SqliteStore : public store::Store {
 public:
  SqliteStore(const std::string& path, bool createIfMissing);
  SqliteStore(const std::string& path, Access access);
  // Rolls back a run that was neither committed nor rolled back.
  ~SqliteStore() override;

  void setLimits(const store::StoreLimits& limits) override;
  const store::StoreLimits& limits() const { return limits_; }

  bool hasSchema() override;
  void createSchema() override;

  int64_t beginRun(const store::RunRequest& request, host::EmployeeRecord& emp,
                   host::TaxTableRecord& tim) override;
  host::DataFiles& files() override;
  host::PayrollFunctions& functions() override;
  void setRunResults(store::RunResults results) override { results_ = std::move(results); }
  void commitRun() override;
  void rollbackRun() override;
  void commitRegisterOnly(const host::RunOutcome& outcome) override;
  // A web run's log lines kept by the run (SqliteRun::queueLogLines).
  void confirmRunWrites() override;
  void restartRun() override;

  // The lines of one employee (Store) stay callable on the engine's store.
  using store::Store::forEachLogLine;
  int64_t forEachLogLine(int64_t runId,
                         const std::function<void(const std::string&)>& line) override;

  std::unique_ptr<store::TableImport> beginImport(std::string_view table,
                                                  const std::vector<std::string>& columns,
                                                  const store::ImportOptions& options) override;

  Database& database() { return db_; }

 protected:
  bool hasTable(const std::string& name) override;
  std::vector<std::string> columnsOf(const std::string& table) override;
  store::SqlSession& session() override { return session_; }
  void inRunLock(const std::function<void()>& work) override;
  void inTransaction(const char* operation, const std::function<void()>& work) override;
  void addRows(const store::TableRows& rows) override;

 private:
  // The run history's statements on this connection.
  class Session : public store::SqlSession {
   public:
    explicit Session(Database& db) : db_(db) {}
    std::vector<store::Row> query(const char* sql, const std::vector<store::Value>& params,
                                  const char* context) override;

   private:
    Database& db_;
    // Each statement is prepared once, on its first use.
    std::unordered_map<const char*, Statement> prepared_;
  };

  SqliteRun& run();
  void requireNoRun(const char* operation) const;
  void addRunRow(const store::RunRequest& request, const std::string& start,
                 std::optional<int64_t> id);
  // Keeps the employees of the run's log lines (log_employees.h) inside
  // the run's transaction; a run is stored without them when they cannot
  // be written.
  void keepLogMarks(int64_t runId, const std::vector<store::LogEmployee>& marks);

  // What the register row of the open run was started with.
  store::RunRequest request_;
  std::string start_;
  store::RunResults results_;
  store::ChangeCounters countersAtStart_;
  // The run begun again after AttemptAbandoned: its ID and start.
  std::optional<int64_t> restartId_;

  // Destroyed in reverse order: the run's statements, then the run's
  // transaction (rolled back unless committed), then the connection.
  Database db_;
  store::StoreLimits limits_;
  std::unique_ptr<Transaction> runTransaction_;
  std::unique_ptr<SqliteRun> run_;
  Session session_{db_};
};

// The schema script spelled for SQLite, and its spellings.
std::string sqliteSchema();
const std::map<std::string, std::string>& sqliteSpellings();
// The objects the store adds to the schema (the order of the employees).
std::string sqliteSupportObjects();

}  // namespace kvpl3::sqlite
