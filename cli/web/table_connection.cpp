/*
 * Gives SQLite and PostgreSQL one interface for queries with parameters, scripts and inserts.
 * `connectTables` picks the engine from the location's prefix. Both connections either prepare a
 * statement at each query or keep it in a map keyed by its SQL text. `TableTransaction` works on
 * either engine through the base class and rolls back unless its commit succeeded.
 */
#include "cli/web/table_connection.h"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

#include "platform/store/store.h"

#ifdef HAVE_KVPL3_POSTGRES
#include "platform/postgres/pg_db.h"
#endif

namespace kvpl3::web {

// The match is case-sensitive, and `connectTables` takes any location without one of these
// prefixes as a SQLite path.
bool isPostgresLocation(const std::string& location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

namespace {

// Placeholders are numbered from 1, so `params[0]` is bound to the first. All rows are copied out
// before returning, so the caller may reset or destroy the statement afterwards.
std::vector<Cells> rowsOf(sqlite::Statement& statement, const Params& params) {
  for (std::size_t i = 0; i < params.size(); ++i)
    statement.bind(static_cast<int>(i + 1), params[i]);
  std::vector<Cells> rows;
  while (statement.step()) {
    Cells row;
    // NULL becomes an empty optional, which keeps it distinct from an empty text.
    for (int c = 0; c < statement.columnCount(); ++c)
      row.push_back(statement.isNull(c) ? Cell() : Cell(statement.getText(c)));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

SqliteTableConnection::SqliteTableConnection(const std::string& path, sqlite::Access access,
                                             Statements statements)
    : db_(path, access), statements_(statements) {}

std::vector<Cells> SqliteTableConnection::query(const std::string& sql, const Params& params,
                                                const std::string& context) {
  try {
    if (statements_ == Statements::kEachUse) {
      sqlite::Statement statement(db_, sql);
      return rowsOf(statement, params);
    }
    auto found = prepared_.find(sql);
    // The statement is prepared before it is put in the map, so a preparation that throws leaves
    // no entry behind.
    if (found == prepared_.end()) found = prepared_.emplace(sql, sqlite::Statement(db_, sql)).first;
    sqlite::Statement& statement = found->second;
    // SQLite refuses new bindings on a statement that was stepped and not reset.
    statement.reset();
    std::vector<Cells> rows = rowsOf(statement, params);
    statement.reset();
    return rows;
  } catch (const store::StoreError& e) {
    // A kept statement that failed halfway must not stay active for its next use. The lookup finds
    // nothing when the preparation itself failed or when statements are not kept.
    if (auto found = prepared_.find(sql); found != prepared_.end()) found->second.reset();
    // Thrown again with the caller's context, keeping the original code and database message.
    throw store::StoreError(e.code(), e.databaseMessage(), context);
  }
}

void SqliteTableConnection::execute(const std::string& script, const std::string& context) {
  db_.execute(script, context);
}

void SqliteTableConnection::begin(const std::string& context) {
  // A plain BEGIN would put off the write lock until the first write, where a transaction that has
  // already read can fail because another connection is writing.
  db_.execute("BEGIN IMMEDIATE", context);
}

int64_t SqliteTableConnection::insert(const std::string& sql, const Params& params,
                                      const std::string& context) {
  query(sql, params, context);
  // SQLite keeps this value per connection, so it must be read before another insert runs on the
  // same one.
  return sqlite3_last_insert_rowid(db_.handle());
}

#ifdef HAVE_KVPL3_POSTGRES
namespace {

class PostgresTableConnection : public TableConnection {
 public:
  PostgresTableConnection(const std::string& uri, Statements statements)
      : connection_(uri), statements_(statements) {}

  std::vector<Cells> query(const std::string& sql, const Params& params,
                           const std::string& context) override {
    postgres::Params values;
    for (const store::Value& p : params) values.add(p);
    postgres::Result result = statements_ == Statements::kEachUse ? connection_.query(sql, values)
                                                                  : prepared(sql).run(values);
    // A refused statement comes back as a result that is not ok, and becomes the same exception
    // type the SQLite connection throws.
    if (!result.ok()) throw postgres::storeError(result, context);
    std::vector<Cells> rows;
    for (int r = 0; r < result.rows(); ++r) {
      Cells row;
      for (int c = 0; c < result.columns(); ++c)
        row.push_back(result.isNull(r, c) ? Cell() : Cell(result.text(r, c)));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  void execute(const std::string& script, const std::string& context) override {
    connection_.execute(script, context);
  }

  void begin(const std::string& context) override { connection_.execute("BEGIN", context); }

  int64_t insert(const std::string& sql, const Params& params,
                 const std::string& context) override {
    // The clause is appended to the text, so `sql` must not end in a semicolon and its table needs
    // an ID column.
    std::vector<Cells> rows = query(sql + " RETURNING ID", params, context);
    // No returned row or a NULL ID gives 0; the text "42" gives 42.
    return rows.empty() || !rows[0][0] ? 0 : std::stoll(*rows[0][0]);
  }

  // `PQstatus` reads the state libpq last recorded and does not contact the server, so a dropped
  // connection shows only after an operation has run into it.
  bool lost() const override { return PQstatus(connection_.handle()) != CONNECTION_OK; }

 private:
  // Each statement is prepared once on the server, on its first use.
  postgres::Statement& prepared(const std::string& sql) {
    auto found = prepared_.find(sql);
    if (found == prepared_.end())
      found = prepared_.emplace(sql, std::make_unique<postgres::Statement>(connection_, sql)).first;
    return *found->second;
  }

  postgres::Connection connection_;
  Statements statements_;
  // Declared after `connection_`, so the statements are destroyed while their connection still
  // exists.
  std::unordered_map<std::string, std::unique_ptr<postgres::Statement>> prepared_;
};

}  // namespace
#endif

std::unique_ptr<TableConnection> connectPostgres(const std::string& uri, Statements statements) {
#ifdef HAVE_KVPL3_POSTGRES
  return std::make_unique<PostgresTableConnection>(uri, statements);
#else
  (void)uri;
  (void)statements;
  throw std::runtime_error("este kvpl3 se construyó sin PostgreSQL; no puede abrir la base");
#endif
}

std::unique_ptr<TableConnection> connectTables(const std::string& location,
                                               sqlite::Access sqliteAccess, Statements statements) {
  // `sqliteAccess` has no effect on a PostgreSQL location.
  if (isPostgresLocation(location)) return connectPostgres(location, statements);
  return std::make_unique<SqliteTableConnection>(location, sqliteAccess, statements);
}

// If BEGIN throws, the object was never constructed and its destructor does not run, so no
// ROLLBACK is sent. The connection is held by reference and must outlive the transaction.
TableTransaction::TableTransaction(TableConnection& connection, Contexts contexts)
    : connection_(connection), contexts_(std::move(contexts)) {
  connection_.begin(contexts_.begin);
}

// An exception leaving a destructor would end the process, so a failed ROLLBACK is swallowed.
TableTransaction::~TableTransaction() {
  if (open_) {
    try {
      connection_.execute("ROLLBACK", contexts_.rollback);
    } catch (...) {
      // The connection is gone: the server rolled back already.
    }
  }
}

void TableTransaction::commit() {
  connection_.execute("COMMIT", contexts_.commit);
  // Reached only when COMMIT did not throw; after a failed one, the destructor still sends
  // ROLLBACK.
  open_ = false;
}

}  // namespace kvpl3::web
