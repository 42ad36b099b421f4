// A thin RAII layer over libpq: the connection, results, statements
// prepared once on the server with their values always sent apart from
// the SQL text, savepoints and the run's transaction. Every failure of the
// database becomes a store::StoreError carrying the SQLSTATE as a number.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/rows.h"
#include "platform/store/store.h"

namespace kvpl3::postgres {

// The five-character SQLSTATE packed into a number the way the server
// packs it (six bits per character); 0 only for "00000".
int32_t sqlstateCode(std::string_view sqlstate);

// A query result; owns the PGresult.
class Result {
 public:
  Result() = default;
  explicit Result(PGresult* result) : result_(result) {}
  // A result of the connection: without one (the connection was lost) it
  // keeps libpq's own account of what happened.
  Result(PGresult* result, PGconn* connection);
  ~Result() { PQclear(result_); }
  Result(Result&& other) noexcept
      : result_(other.result_), lostConnection_(std::move(other.lostConnection_)) {
    other.result_ = nullptr;
  }
  Result& operator=(Result&& other) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  // True for a command or a query that completed.
  bool ok() const;
  std::string sqlstate() const;  // "" when ok
  int32_t code() const { return sqlstateCode(sqlstate()); }
  // The server's primary message (no "ERROR:" prefix, no line end).
  std::string message() const;

  int rows() const { return PQntuples(result_); }
  int columns() const { return PQnfields(result_); }
  std::string columnName(int column) const { return PQfname(result_, column); }
  bool isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
  std::string text(int row, int column) const;
  // The same characters, seen where the result holds them.
  std::string_view view(int row, int column) const {
    return {PQgetvalue(result_, row, column),
            static_cast<std::size_t>(PQgetlength(result_, row, column))};
  }
  double real(int row, int column) const;
  int64_t whole(int row, int column) const;
  // Rows changed by an INSERT, UPDATE or DELETE.
  int64_t changed() const;
  PGresult* handle() const { return result_; }

 private:
  PGresult* result_ = nullptr;
  std::string lostConnection_;  // libpq's text when the connection was lost
};

// The failure of a result as a StoreError: the server's message in the
// context's Spanish, the SQLSTATE as the server writes it.
store::StoreError storeError(const Result& result, const std::string& context);

// The values of one execution, in placeholder order, as text (NULL when
// empty); doubles are written so that they read back exactly.
class Params {
 public:
  Params& add(double value);
  Params& add(int64_t value);
  Params& add(std::string_view text);
  Params& add(const std::string& text) { return add(std::string_view(text)); }
  Params& add(const char* text) { return add(std::string_view(text)); }
  Params& addNull();
  Params& add(const store::Value& value);

  int count() const { return static_cast<int>(values_.size()); }
  // The value at a position as it is sent (nothing for NULL).
  const std::optional<std::string>& value(int position) const {
    return values_[static_cast<std::size_t>(position)];
  }
  std::vector<const char*> pointers() const;

 private:
  std::vector<std::optional<std::string>> values_;
};

class Connection {
 public:
  // Connects with a libpq connection string or a postgresql:// URI.
  explicit Connection(const std::string& uri);
  // A second session to the same database as `other`, with the same
  // connection options (user and password included).
  struct SameDatabase {};
  Connection(SameDatabase, const Connection& other);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  PGconn* handle() const { return conn_; }
  // The location for messages: the URI without its password.
  const std::string& location() const { return location_; }

  // Runs SQL text of the program's own (no values in it), which may hold
  // several statements. Throws StoreError.
  void execute(const std::string& sql, const std::string& context);
  // The same without throwing.
  Result tryExecute(const std::string& sql);
  // A change of the schema's own objects made when the session is outside
  // any transaction, in a transaction of its own that waits at most 100 ms
  // for a lock; when it cannot be made it is undone whole and left for a
  // later session.
  void tryUpgrade(const std::string& statements);
  // One statement of the program's own with values (unnamed, not kept).
  Result query(const std::string& sql, const Params& params);

  // A name for a statement prepared on this connection.
  std::string nextStatementName();

  // The types the server gives the placeholders of a statement of the
  // program's own, asked each time: inside a transaction the statement's
  // lock on its table then holds them until the end of it. Nothing when
  // it cannot be described (in a failed transaction, say).
  std::optional<std::vector<Oid>> parameterTypes(std::string_view sql);

  // How long a statement waits for a lock before it fails (lock_timeout);
  // and the session ends on the server when its client goes away, even
  // in the middle of a statement.
  void setLockWait(double seconds);
  double lockWait() const { return lockWaitSeconds_; }

 private:
  // Takes a connection libpq has just opened (or failed to open).
  void adopt(PGconn* conn);
  PGconn* conn_ = nullptr;
  std::string location_;
  int statements_ = 0;
  double lockWaitSeconds_ = 0;
};

class Statement {
 public:
  // How the server plans the executions: once for all of them (kept after
  // the first few), or again at each one, for the table as it is then (a
  // statement over a table that grows while it is used).
  enum class Planning { kKept, kEachRun };
  // Prepares one statement of the program's own, written with '?' or $n
  // placeholders; it stays prepared on the server until destroyed.
  Statement(Connection& connection, std::string_view sql, Planning planning = Planning::kKept);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // One execution; the result tells success or the server's error.
  Result run(const Params& params = {}) const;
  // One execution that must succeed (StoreError otherwise).
  Result mustRun(const Params& params, const std::string& context) const;
  // One execution inside a transaction, under a savepoint of its own: a
  // failure undoes this execution only and leaves the transaction usable.
  // The savepoint, the execution and the release travel together, in one
  // round trip. The result tells success or the server's error; a failure
  // of the savepoint itself is a StoreError in the context.
  Result runUnderSavepoint(const Params& params, const std::string& savepoint,
                           const std::string& context) const;
  // Queues one execution on a connection in pipeline mode (libpq's
  // PQsendQuery...); false when libpq could not take it.
  bool send(const Params& params) const;

 private:
  Connection& connection_;
  std::string name_;
  std::string sql_;
  Planning planning_;
};

// Rows [first, end) for a single-row "INSERT INTO T (columns) VALUES
// (...)" of the program's own, sent as COPY T (columns) FROM STDIN. When
// every value is one the server's binary form carries exactly (a whole
// number or a double for a bigint or double precision column, a text
// without NUL bytes for a text or bpchar column, NULL), the rows go in
// COPY's binary format: the server stores the same values without
// parsing their text. Otherwise each value goes as the same text a
// parameter would carry, read by the column's own input function as the
// INSERT's would be. The result of the COPY, or of the failure to start
// it.
Result copyRows(Connection& connection, std::string_view insert,
                const std::vector<store::Row>& rows, std::size_t first, std::size_t end);

// A transaction of its own: BEGIN on construction; ROLLBACK in the
// destructor unless commit() ran.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();
  void rollback();

 private:
  Connection& connection_;
  bool active_ = false;
};

}  // namespace kvpl3::postgres
