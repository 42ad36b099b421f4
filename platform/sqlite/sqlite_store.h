// The SQLite store: one database file, one connection, one run at a time.
// The file is kept in write-ahead-log mode, so other connections keep
// reading the last committed state while a run writes.
#pragma once

#include <memory>
#include <string>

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
  void loadDemo() override;
  void loadSystemValues(host::SystemValuesRecord& vsy) override;

  int64_t beginRun(const store::RunRequest& request, host::EmployeeRecord& emp,
                   host::TaxTableRecord& tim) override;
  host::DataFiles& files() override;
  host::PayrollFunctions& functions() override;
  void commitRun() override;
  void rollbackRun() override;
  void commitRegisterOnly(const host::RunOutcome& outcome) override;

  std::optional<int64_t> lastRunId() override;
  std::vector<std::string> logLines(int64_t runId) override;
  int64_t forEachLogLine(int64_t runId,
                         const std::function<void(const std::string&)>& line) override;
  std::vector<std::string> check(std::string_view year) override;
  std::vector<std::string> settingConcepts() override;
  std::vector<std::string> checkWarnings(std::string_view year) override;

  void insertRows(const store::TableRows& rows) override;
  void setSetting(std::string_view conceptCode, std::string_view key,
                  std::string_view value) override;

  Database& database() { return db_; }

 private:
  SqliteRun& run();
  void insertRowsInTransaction(const store::TableRows& rows);
  void requireNoRun(const char* operation) const;
  void addRunRow(const store::RunRequest& request, const std::string& start,
                 std::optional<int64_t> id);

  // What the register row of the open run was started with.
  store::RunRequest request_;
  std::string start_;

  // Destroyed in reverse order: the run's statements, then the run's
  // transaction (rolled back unless committed), then the connection.
  Database db_;
  store::StoreLimits limits_;
  std::unique_ptr<Transaction> runTransaction_;
  std::unique_ptr<SqliteRun> run_;
};

// The schema script spelled for SQLite, and the objects the store adds to
// it (the order of the employees).
std::string sqliteSchema();
std::string sqliteSupportObjects();

}  // namespace kvpl3::sqlite
