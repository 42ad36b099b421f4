// The PostgreSQL store: one connection to one database on a server, one
// run at a time. Other connections keep seeing the last committed state
// while a run writes (the server's ordinary READ COMMITTED isolation), and
// runs of the same database wait for each other.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/postgres/pg_db.h"
#include "platform/postgres/postgres_run.h"
#include "platform/store/store.h"

namespace kvpl3::postgres {

class PostgresStore : public store::Store {
 public:
  explicit PostgresStore(const std::string& uri);
  // With forReading, every transaction of the session is read-only.
  PostgresStore(const std::string& uri, bool forReading);
  // Rolls back a run that was neither committed nor rolled back.
  ~PostgresStore() override;

  void setLimits(const store::StoreLimits& limits) override;

  bool hasSchema() override;
  void createSchema() override;

  int64_t beginRun(const store::RunRequest& request, host::EmployeeRecord& emp,
                   host::TaxTableRecord& tim) override;
  host::DataFiles& files() override;
  host::PayrollFunctions& functions() override;
  std::optional<std::vector<std::string>> employeesSelectedBy(std::string_view statement) override;
  void setRunResults(store::RunResults results) override { results_ = std::move(results); }
  void commitRun() override;
  void rollbackRun() override;
  void commitRegisterOnly(const host::RunOutcome& outcome) override;
  void confirmRunWrites() override;
  void restartRun() override;

  // The lines of one employee (Store) stay callable on the engine's store.
  using store::Store::forEachLogLine;
  int64_t forEachLogLine(int64_t runId,
                         const std::function<void(const std::string&)>& line) override;

  std::unique_ptr<store::TableImport> beginImport(std::string_view table,
                                                  const std::vector<std::string>& columns,
                                                  const store::ImportOptions& options) override;

  Connection& connection() { return db_; }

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
    explicit Session(Connection& db) : db_(db) {}
    std::vector<store::Row> query(const char* sql, const std::vector<store::Value>& params,
                                  const char* context) override;
    // Single-row INSERTs travel many rows a statement.
    void runEach(const char* sql, const std::vector<store::Row>& rows,
                 const char* context) override;
    // A run's export goes to the server a megabyte at a time.
    std::size_t textPieceBytes() const override { return std::size_t{1} << 20; }

   private:
    Connection& db_;
    // Each statement is prepared once, on its first use.
    std::unordered_map<const char*, std::unique_ptr<Statement>> prepared_;
  };

  PostgresRun& run();
  // The run's statements and state once its register row is written.
  void startRun(int64_t runId, const store::RunRequest& request, host::EmployeeRecord& emp,
                host::TaxTableRecord& tim);
  int64_t beginAgain(const store::RunRequest& request, host::EmployeeRecord& emp,
                     host::TaxTableRecord& tim);
  void requireNoRun(const char* operation) const;
  // Keeps the employees of the run's log lines (log_employees.h) under a
  // savepoint of the run's transaction; a run is stored without them when
  // they cannot be written.
  void keepLogMarks(int64_t runId, const std::vector<store::LogEmployee>& marks);
  // Adds that table before a shared run begins, when it is missing.
  void addLogEmployeesTable();

  // Destroyed in reverse order: the run's statements, then the run's
  // transaction (rolled back unless committed), then the connection.
  Connection db_;
  store::StoreLimits limits_;
  std::unique_ptr<Transaction> runTransaction_;
  std::unique_ptr<PostgresRun> run_;
  Session session_{db_};
  store::RunResults results_;
  store::ChangeCounters countersAtStart_;
  bool simulation_ = false;
  // After restartRun: the ID the run begins again under, inside the
  // transaction that still holds the run lock.
  std::optional<int64_t> restartId_;
};

// The schema script spelled for PostgreSQL, and the objects the store adds
// to it (the filter's role, the order of the employees).
std::string postgresSchema();
const std::map<std::string, std::string>& postgresSpellings();
std::string postgresSupportObjects();

}  // namespace kvpl3::postgres
