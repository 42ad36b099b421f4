// A small connection to the web process's own tables, on either engine:
// statements with '?' placeholders whose rows come back as texts,
// scripts, transactions and new rows' IDs. The account store and the job
// record each keep their tables on one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sqlite/sqlite_db.h"
#include "platform/store/rows.h"

namespace kvpl3::web {

// One value of a row as text; none for NULL.
using Cell = std::optional<std::string>;
using Cells = std::vector<Cell>;
using Params = std::vector<store::Value>;

bool isPostgresLocation(const std::string& location);

// Whether a connection prepares each statement once, on its first use, and
// keeps it, or prepares it again each time it runs.
enum class Statements { kKept, kEachUse };

class TableConnection {
 public:
  virtual ~TableConnection() = default;
  // Throws store::StoreError naming the context when the database refuses
  // the statement.
  virtual std::vector<Cells> query(const std::string& sql, const Params& params,
                                   const std::string& context) = 0;
  // SQL text of the program's own (no values in it), maybe several
  // statements.
  virtual void execute(const std::string& script, const std::string& context) = 0;
  // Opens a transaction that takes the write lock at once.
  virtual void begin(const std::string& context) = 0;
  // Runs the INSERT; returns the new row's ID.
  virtual int64_t insert(const std::string& sql, const Params& params,
                         const std::string& context) = 0;
  // True when the connection is gone (the server ended it).
  virtual bool lost() const { return false; }
};

class SqliteTableConnection : public TableConnection {
 public:
  SqliteTableConnection(const std::string& path, sqlite::Access access, Statements statements);

  std::vector<Cells> query(const std::string& sql, const Params& params,
                           const std::string& context) override;
  void execute(const std::string& script, const std::string& context) override;
  void begin(const std::string& context) override;
  int64_t insert(const std::string& sql, const Params& params, const std::string& context) override;

  sqlite::Database& database() { return db_; }

 private:
  // Destroyed in reverse order: the statements before the connection.
  sqlite::Database db_;
  Statements statements_;
  std::unordered_map<std::string, sqlite::Statement> prepared_;
};

// A postgresql:// URI. Throws std::runtime_error (Spanish) when this
// program was built without PostgreSQL.
std::unique_ptr<TableConnection> connectPostgres(const std::string& uri, Statements statements);

// The connection to a SQLite file or a postgresql:// URI.
std::unique_ptr<TableConnection> connectTables(const std::string& location,
                                               sqlite::Access sqliteAccess, Statements statements);

// COMMIT when done, ROLLBACK when left by an exception.
class TableTransaction {
 public:
  struct Contexts {
    std::string begin, rollback, commit;
  };
  TableTransaction(TableConnection& connection, Contexts contexts);
  ~TableTransaction();
  TableTransaction(const TableTransaction&) = delete;
  TableTransaction& operator=(const TableTransaction&) = delete;
  void commit();

 private:
  TableConnection& connection_;
  Contexts contexts_;
  bool open_ = true;
};

}  // namespace kvpl3::web
