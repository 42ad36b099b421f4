// The PostgreSQL side of the engine layer (store/database_engine.h): one
// connection to one database on a server, its statements prepared once on
// their first use, and the run's transaction with the run lock (LOCK TABLE
// CORRIDAS: SHARE ROW EXCLUSIVE for a run, ROW EXCLUSIVE for a shared
// one).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/postgres/pg_db.h"
#include "platform/store/database_engine.h"

namespace kvpl3::postgres {

class PostgresEngine : public store::DatabaseEngine {
 public:
  explicit PostgresEngine(const std::string& uri) : db_(uri) {}
  ~PostgresEngine() override;

  Connection& connection() { return db_; }

  std::vector<store::Row> query(const char* sql, const std::vector<store::Value>& params,
                                const char* context) override;
  // Single-row INSERTs travel many rows a statement (insertEach).
  void runEach(const char* sql, const std::vector<store::Row>& rows, const char* context) override;
  // A long text (a run's export) travels a megabyte a statement.
  // The single-row INSERT (with '?' placeholders) for each row, as
  // multi-row INSERTs under a savepoint; a batch the server refuses, or
  // one with a row that has not one value per placeholder, goes again row
  // by row through insertOne, so that the failure is the one of its row,
  // as when each row went alone.
  void insertEach(const std::string& single, const std::vector<store::Row>& rows,
                  const std::function<void(std::size_t)>& insertOne, const std::string& context);

  const std::string& location() const override { return db_.location(); }
  void setLockWait(double seconds) override { db_.setLockWait(seconds); }
  void execute(const std::string& sql, const std::string& context) override {
    db_.execute(sql, context);
  }
  void begin(RunLock lock) override;
  void commit() override;
  void rollback() override;
  bool transactionOpen() const override { return transaction_ != nullptr; }
  bool transactionLost() const override;

 private:
  void takeRunLock(RunLock lock);

  // Destroyed in reverse order: the statements, then the transaction
  // (rolled back unless committed), then the connection.
  Connection db_;
  std::unique_ptr<Transaction> transaction_;
  // Each statement is prepared once, on its first use.
  std::unordered_map<const char*, std::unique_ptr<Statement>> prepared_;
};

}  // namespace kvpl3::postgres
