// A thin RAII layer over the SQLite C API: the connection, prepared
// statements with typed binding, and transactions that roll back unless
// committed. Every failure becomes a store::StoreError with SQLite's own
// (extended) code and message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "platform/store/rows.h"
#include "platform/store/store.h"

namespace kvpl3::sqlite {

// How a database file is opened: to read and write it (a missing file
// refused or created), or only to read it, changing nothing in it.
enum class Access { kReadWrite, kCreate, kReadOnly };

class Database {
 public:
  // Opens the file; with create, a missing file is created.
  Database(const std::string& path, bool create);
  Database(const std::string& path, Access access);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

  // Runs SQL text of the program's own (no values in it), which may hold
  // several statements.
  void execute(const std::string& sql, const std::string& context);

  // The database's current error as a StoreError.
  [[noreturn]] void fail(int code, const std::string& context) const;
  // The current error's (extended) code and message. After a write refused
  // because SQLite had already ended the transaction, they tell that and
  // the error that ended it.
  int lastCode() const;
  std::string lastMessage() const;

  bool readOnly() const { return access_ == Access::kReadOnly; }

  // How long a statement waits for another connection's lock before it
  // fails; the user is told what the command waits for when it starts
  // waiting.
  void setLockWait(double seconds);
  double lockWait() const { return lockWaitSeconds_; }

  // The transaction's bookkeeping (Transaction and Statement use it). A
  // disk full, an I/O error or memory running out may make SQLite end the
  // whole transaction: the failure that ended it is kept so that a later
  // write, commit or rollback reports it instead of "no transaction is
  // active", and no write runs on outside the transaction.
  void transactionStarted();
  void transactionEnded() { inTransaction_ = false; }
  bool transactionLost() const;
  void noteFailure();
  int refuseAfterLoss();
  void clearRefusal() { refusedAfterLoss_ = false; }
  const std::string& firstFailure() const { return firstFailure_; }
  int firstFailureCode() const { return firstFailureCode_; }

 private:
  static int onBusy(void* self, int attempts);
  void open(Access access);

  sqlite3* db_ = nullptr;
  std::string path_;
  Access access_ = Access::kReadWrite;
  double lockWaitSeconds_ = 30;
  double waitStarted_ = 0;
  bool waitTold_ = false;
  static constexpr double kSilentWaitSeconds = 0.5;
  bool inTransaction_ = false;
  int firstFailureCode_ = 0;
  std::string firstFailure_;
  bool refusedAfterLoss_ = false;
};

class Statement {
 public:
  // Prepares one statement of the program's own; it is kept prepared and
  // reused (reset before each use).
  Statement(Database& db, std::string_view sql);
  // Takes over a statement prepared elsewhere.
  Statement(Database& db, sqlite3_stmt* prepared) : db_(&db), stmt_(prepared) {}
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Resets the statement and clears its bindings, ready for a new use.
  Statement& reset();
  Statement& bind(int index, double value);
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  // Binds the text without copying it: it must stay as it is until the
  // statement is reset.
  Statement& bindUnowned(int index, std::string_view text);
  Statement& bindNull(int index);
  Statement& bind(int index, const store::Value& value);

  // One step: true when a row is ready, false when the statement is done.
  // Throws StoreError on failure.
  bool step();
  // One step without throwing: SQLite's result code (SQLITE_ROW,
  // SQLITE_DONE or an error code).
  int tryStep();
  // Runs to completion (for statements that return no rows).
  void run();

  bool isNull(int column) const;
  double getDouble(int column) const;
  int64_t getInt(int column) const;
  std::string getText(int column) const;
  int columnCount() const;
  std::string columnName(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }
  Database& database() const { return *db_; }
  const char* sql() const { return sqlite3_sql(stmt_); }

 private:
  Database* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE on construction; ROLLBACK in the destructor unless
// commit() ran.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();
  void rollback();
  bool active() const { return active_; }

 private:
  Database& db_;
  bool active_ = false;
};

}  // namespace kvpl3::sqlite
