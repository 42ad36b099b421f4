// The SQLite side of the engine layer (store/database_engine.h): one
// connection to one database file, its statements prepared once on their
// first use, and the run's transaction (BEGIN IMMEDIATE: the file has one
// writer at a time, so every transaction of a run holds the run lock).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sqlite/sqlite_db.h"
#include "platform/store/database_engine.h"

namespace kvpl3::sqlite {

class SqliteEngine : public store::DatabaseEngine {
 public:
  SqliteEngine(const std::string& path, Access access) : db_(path, access) {}
  ~SqliteEngine() override;

  Database& database() { return db_; }

  std::vector<store::Row> query(const char* sql, const std::vector<store::Value>& params,
                                const char* context) override;
  // A single-row INSERT (with '?' placeholders) for each row travels many
  // rows a statement, each batch under a savepoint; a batch SQLite
  // refuses is taken back and goes again row by row, so that the failure
  // is the one of its row, as when each row went alone.
  void runEach(const char* sql, const std::vector<store::Row>& rows, const char* context) override;

  const std::string& location() const override { return db_.path(); }
  void setLockWait(double seconds) override { db_.setLockWait(seconds); }
  void execute(const std::string& sql, const std::string& context) override {
    db_.execute(sql, context);
  }
  // A transaction SQLite ended takes no savepoint: one would start a new
  // transaction, outside the one that was lost.
  void savepoint(const std::string& name, const std::string& context) override;
  void begin(RunLock lock) override;
  void commit() override;
  void rollback() override;
  bool transactionOpen() const override { return transaction_ != nullptr; }
  bool transactionLost() const override { return db_.transactionLost(); }

 private:
  // Destroyed in reverse order: the statements, then the transaction
  // (rolled back unless committed), then the connection.
  Database db_;
  std::unique_ptr<Transaction> transaction_;
  // Each statement is prepared once, on its first use.
  std::unordered_map<const char*, Statement> prepared_;
  // The multi-row form of a single-row INSERT, and how many rows it takes.
  struct ManyRows {
    Statement statement;
    std::size_t rows;
  };
  std::unordered_map<const char*, ManyRows> manyRows_;

  Statement& prepared(const char* sql);
  // One execution of a statement that returns no rows; throws as query.
  void runRow(Statement& statement, const char* context);
  [[noreturn]] void failResetting(Statement& statement, int rc, const char* context);
};

}  // namespace kvpl3::sqlite
