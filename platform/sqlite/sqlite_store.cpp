#include "platform/sqlite/sqlite_store.h"

#include <stdexcept>

#include "platform/store/check.h"
#include "platform/store/demo_payroll.h"
#include "platform/store/queries.h"
#include "platform/store/schema.h"
#include "platform/store/store_run.h"
#include "platform/store/timestamp.h"
#include "run/core/values.h"

namespace kvpl3::sqlite {

namespace {

// One statement of a trigger: one more change of the table under the key.
std::string countChange(const std::string& key) {
  return "INSERT INTO CAMBIOS (TABLA, EMPLEADO, N) VALUES ('%1', " + key +
         ", 1) ON CONFLICT (TABLA, EMPLEADO) DO UPDATE SET N = N + 1; ";
}

// The triggers of a table, the key being the row's employee column or ''.
std::string changeTriggers(const std::string& column) {
  auto of = [&](const char* row) {
    return column == "''" ? column : std::string(row) + "." + column;
  };
  return "CREATE TRIGGER %1_CAMBIO_ALTA AFTER INSERT ON %1 BEGIN " + countChange(of("NEW")) +
         "END;\n"
         "CREATE TRIGGER %1_CAMBIO_BAJA AFTER DELETE ON %1 BEGIN " +
         countChange(of("OLD")) +
         "END;\n"
         "CREATE TRIGGER %1_CAMBIO AFTER UPDATE ON %1 BEGIN " +
         countChange(of("OLD")) + "END;" +
         // A row that changes employee counts for both.
         (column == "''"
              ? std::string()
              : "\nCREATE TRIGGER %1_CAMBIO_OTRO AFTER UPDATE ON %1 WHEN OLD." + column +
                    " IS NOT NEW." + column + " BEGIN " + countChange(of("NEW")) + "END;");
}

std::string rowChangeTriggers() {
  return "CREATE TRIGGER %1_FILAS_ALTA AFTER INSERT ON %1 BEGIN " + countChange("''") +
         "END;\n"
         "CREATE TRIGGER %1_FILAS_BAJA AFTER DELETE ON %1 BEGIN " +
         countChange("''") + "END;";
}

}  // namespace

const std::map<std::string, std::string>& sqliteSpellings() {
  static const std::map<std::string, std::string> spellings = {
      {"CODE", "TEXT COLLATE RTRIM"},
      {"TEXT", "TEXT"},
      {"DATE", "TEXT"},
      {"STAMP", "TEXT"},
      {"REAL", "REAL"},
      {"INT", "INTEGER"},
      {"ID", "INTEGER PRIMARY KEY"},
      {"OPTIONS", " STRICT"},
      {"CHANGE_FUNCTIONS", ""},
      {"CHANGES_EMPLOYEE", changeTriggers("EMPLEADO")},
      {"CHANGES_TABLE", changeTriggers("''")},
      {"CHANGES_ROWS", rowChangeTriggers()}};
  return spellings;
}

std::string sqliteSchema() { return store::expandSchema(sqliteSpellings()); }
// The order in which employees were added: a selection without an ORDER
// BY of its own visits the employees in this order, whatever access path
// the filter makes SQLite take. An upsert or a replacement keeps the first
// number; VACUUM keeps every number (they are the table's own keys).
std::string sqliteSupportObjects() {
  return "CREATE TABLE KVPL3_ORDEN_EMP (\n"
         "  ORDEN    INTEGER PRIMARY KEY AUTOINCREMENT,\n"
         "  EMPLEADO TEXT COLLATE RTRIM NOT NULL UNIQUE\n"
         ") STRICT;\n"
         "CREATE TRIGGER KVPL3_ORDEN_EMP_ALTA AFTER INSERT ON EMP BEGIN\n"
         // Not INSERT OR IGNORE: the outer statement's conflict rule (an
         // INSERT OR REPLACE's) would take the trigger's place.
         "  INSERT INTO KVPL3_ORDEN_EMP (EMPLEADO) SELECT NEW.EMPLEADO WHERE NOT EXISTS\n"
         "    (SELECT 1 FROM KVPL3_ORDEN_EMP WHERE EMPLEADO = NEW.EMPLEADO);\n"
         "END;\n"
         "CREATE TRIGGER KVPL3_ORDEN_EMP_BAJA AFTER DELETE ON EMP BEGIN\n"
         "  DELETE FROM KVPL3_ORDEN_EMP WHERE EMPLEADO = OLD.EMPLEADO;\n"
         "END;\n"
         "CREATE TRIGGER KVPL3_ORDEN_EMP_CLAVE AFTER UPDATE OF EMPLEADO ON EMP\n"
         "  WHEN OLD.EMPLEADO IS NOT NEW.EMPLEADO BEGIN\n"
         "  UPDATE KVPL3_ORDEN_EMP SET EMPLEADO = NEW.EMPLEADO WHERE EMPLEADO = OLD.EMPLEADO;\n"
         "END;\n";
}

SqliteStore::SqliteStore(const std::string& path, bool createIfMissing)
    : db_(path, createIfMissing) {
  setLimits(limits_);
}

SqliteStore::SqliteStore(const std::string& path, Access access) : db_(path, access) {
  setLimits(limits_);
}

void SqliteStore::setLimits(const store::StoreLimits& limits) {
  limits_ = limits;
  db_.setLockWait(limits.lockWaitSeconds);
  if (run_) run_->setLimits(limits);
}

SqliteStore::~SqliteStore() {
  run_.reset();
  runTransaction_.reset();
}

void SqliteStore::requireNoRun(const char* operation) const {
  store::requireNoRun(run_ != nullptr, operation);
}

SqliteRun& SqliteStore::run() {
  store::requireRun(run_ != nullptr);
  return *run_;
}

bool SqliteStore::hasSchema() {
  // A table of the schema, or a view that stands for it.
  Statement exists(db_, "SELECT 1 FROM sqlite_schema WHERE type IN ('table', 'view') AND name = ?");
  for (const store::TableInfo& table : store::schemaTables()) {
    exists.reset().bind(1, table.name);
    if (exists.step()) return true;
  }
  return false;
}

bool SqliteStore::hasTable(const std::string& name) {
  Statement exists(db_, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?");
  exists.bind(1, name);
  return exists.step();
}

std::vector<std::string> SqliteStore::columnsOf(const std::string& table) {
  std::vector<std::string> names;
  for (const store::Row& row :
       session_.query("SELECT name FROM pragma_table_info(?)", {table}, "Buscando el esquema"))
    names.push_back(store::textOf(row[0]));
  return names;
}

void SqliteStore::createSchema() {
  requireNoRun("createSchema");
  if (hasSchema())
    throw store::InputError("La base de datos " + db_.path() +
                            " ya tiene tablas de kvpl3; no se crea el esquema de nuevo");
  Transaction transaction(db_);
  db_.execute(sqliteSchema(), "Creando el esquema en " + db_.path());
  db_.execute(sqliteSupportObjects(), "Creando el esquema en " + db_.path());
  transaction.commit();
}

// The savepoint after the register row marks where the run's data writes
// start: a run that must not count goes back to it and keeps the row.
int64_t SqliteStore::beginRun(const store::RunRequest& request, host::EmployeeRecord& emp,
                              host::TaxTableRecord& tim) {
  requireNoRun("beginRun");
  auto transaction = std::make_unique<Transaction>(db_);
  std::string start = restartId_ ? start_ : store::currentTimestamp();
  addRunRow(request, start, restartId_);
  int64_t runId = restartId_.value_or(sqlite3_last_insert_rowid(db_.handle()));
  restartId_.reset();
  // Only a simulation stores the counters it started from.
  countersAtStart_ =
      request.simulation ? store::readChangeCounters(session_) : store::ChangeCounters{};
  results_ = {};
  db_.execute("SAVEPOINT kvpl3_datos", "Iniciando la corrida");
  run_ = std::make_unique<SqliteRun>(db_, runId, emp, tim);
  run_->setLimits(limits_);
  if (request.queuedWrites) run_->queueLogLines();
  runTransaction_ = std::move(transaction);
  request_ = request;
  start_ = start;
  return runId;
}

void SqliteStore::addRunRow(const store::RunRequest& request, const std::string& start,
                            std::optional<int64_t> id) {
  Statement addRun(db_, id ? store::sql::kAddRunWithId : store::sql::kAddRun);
  int next = 1;
  if (id) addRun.bind(next++, *id);
  addRun.bind(next, start)
      .bind(next + 1, request.user)
      .bind(next + 2, clip(request.conceptCode))
      .bind(next + 3, request.period)
      .bind(next + 4, request.mode)
      .bind(next + 5, int64_t{request.simulation ? 1 : 0})
      .run();
}

host::DataFiles& SqliteStore::files() { return run(); }
host::PayrollFunctions& SqliteStore::functions() { return run(); }

// A simulation goes back to where its data writes started and writes its
// log again: what is committed is its register row, log and results.
void SqliteStore::commitRun() {
  SqliteRun& current = run();
  if (!current.writeQueuedLines())
    db_.fail(db_.lastCode(), "Guardando las líneas del log de la corrida");
  host::RunOutcome outcome = store::finalOutcome(current.outcome());
  if (request_.simulation) {
    std::vector<std::string> lines = logLines(current.runId());
    db_.execute("ROLLBACK TO kvpl3_datos", "Deshaciendo los cambios de la simulación");
    store::addLogLines(session_, current.runId(), lines, "Guardando el log de la simulación");
  }
  keepLogMarks(current.runId(), current.logMarks().marks());
  store::storeResults(session_, current.runId(), request_.simulation, results_, countersAtStart_);
  store::finishRun(session_, current.runId(), outcome);
  run_.reset();
  runTransaction_->commit();
  runTransaction_.reset();
}

void SqliteStore::rollbackRun() {
  run_.reset();
  if (runTransaction_) runTransaction_->rollback();
  runTransaction_.reset();
}

// A trigger's RAISE(ROLLBACK) or a full disk can make SQLite end the
// transaction itself; the run's row and log are then gone with it, and the
// row is written again in a transaction of its own.
void SqliteStore::commitRegisterOnly(const host::RunOutcome& outcome) {
  run().writeQueuedLines();
  int64_t runId = run().runId();
  std::vector<store::LogEmployee> marks = run().logMarks().marks();
  run_.reset();
  auto transactionLost = [&] { return sqlite3_get_autocommit(db_.handle()) != 0; };
  std::vector<std::string> lines;
  if (!transactionLost()) {
    lines = logLines(runId);
    db_.execute("ROLLBACK TO kvpl3_datos", "Deshaciendo los cambios de la corrida");
  }
  for (bool withLog : {true, false}) {
    if (transactionLost()) {
      runTransaction_.reset();
      runTransaction_ = std::make_unique<Transaction>(db_);
      addRunRow(request_, start_, runId);
    }
    if (withLog) {
      Statement addLine(db_, store::sql::kAddLogLine);
      std::size_t added = 0;
      for (const std::string& line : lines) {
        addLine.reset().bind(1, runId).bind(2, line);
        if (addLine.tryStep() != SQLITE_DONE) break;
        ++added;
      }
      // The marks count the lines of the whole log.
      if (!lines.empty() && added == lines.size() && !transactionLost()) keepLogMarks(runId, marks);
      if (transactionLost()) continue;
    }
    store::finishRun(session_, runId, outcome);
    runTransaction_->commit();
    runTransaction_.reset();
    return;
  }
}

void SqliteStore::confirmRunWrites() {
  if (run_ && !run_->writeQueuedLines())
    throw store::AttemptAbandoned("no se pudieron escribir las líneas del log en RRU: " +
                                  db_.lastMessage());
}

// The attempt's transaction goes (SQLite has mostly ended it already); the
// next beginRun opens another and adds the register row under the same ID
// and start.
void SqliteStore::restartRun() {
  int64_t runId = run().runId();
  run_.reset();
  if (runTransaction_) runTransaction_->rollback();
  runTransaction_.reset();
  restartId_ = runId;
}

void SqliteStore::keepLogMarks(int64_t runId, const std::vector<store::LogEmployee>& marks) {
  const char* context = "Guardando los empleados del log";
  db_.execute("SAVEPOINT kvpl3_bitacora", context);
  try {
    if (!hasTable(store::kLogEmployeesTable))
      db_.execute(std::string(store::kCreateLogEmployees) + ";\n" + store::kIndexLogEmployees + ";",
                  context);
    store::storeLogEmployees(session_, runId, marks);
    db_.execute("RELEASE kvpl3_bitacora", context);
  } catch (const store::StoreError&) {
    if (sqlite3_get_autocommit(db_.handle()) != 0) return;
    db_.execute("ROLLBACK TO kvpl3_bitacora", context);
    db_.execute("RELEASE kvpl3_bitacora", context);
  }
}

void SqliteStore::inRunLock(const std::function<void()>& work) {
  requireNoRun("inRunLock");
  Transaction transaction(db_);
  work();
  transaction.commit();
}

std::vector<store::Row> SqliteStore::Session::query(const char* sql,
                                                    const std::vector<store::Value>& params,
                                                    const char* context) {
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) found = prepared_.emplace(sql, Statement(db_, sql)).first;
  Statement& statement = found->second;
  statement.reset();
  // The texts are not copied (a run's export is one of them): the
  // statement is reset before this returns, on every path.
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (const std::string* text = std::get_if<std::string>(&params[i]))
      statement.bindUnowned(static_cast<int>(i + 1), *text);
    else
      statement.bind(static_cast<int>(i + 1), params[i]);
  }
  std::vector<store::Row> rows;
  for (;;) {
    int rc = statement.tryStep();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      // The failure as every statement of the store reports it (the one
      // that ended a lost transaction, a lock wait that ran out).
      try {
        db_.fail(rc, context);
      } catch (...) {
        statement.reset();
        throw;
      }
    }
    store::Row row;
    for (int c = 0; c < statement.columnCount(); ++c) {
      switch (sqlite3_column_type(statement.handle(), c)) {
        case SQLITE_NULL:
          row.emplace_back();
          break;
        case SQLITE_INTEGER:
          row.emplace_back(statement.getInt(c));
          break;
        case SQLITE_FLOAT:
          row.emplace_back(statement.getDouble(c));
          break;
        default:
          row.emplace_back(statement.getText(c));
          break;
      }
    }
    rows.push_back(std::move(row));
  }
  statement.reset();
  return rows;
}

// The rows are stepped through one at a time.
int64_t SqliteStore::forEachLogLine(int64_t runId,
                                    const std::function<void(const std::string&)>& line) {
  Statement query(db_, store::sql::kLogLines);
  query.bind(1, runId);
  int64_t count = 0;
  while (query.step()) {
    line(query.getText(0));
    ++count;
  }
  return count;
}

void SqliteStore::addRows(const store::TableRows& rows) {
  Statement insert(db_, store::insertStatement(rows.table, rows.columns));
  for (std::size_t r = 0; r < rows.rows.size(); ++r) {
    store::requireFullRow(rows, r);
    const std::vector<store::Value>& row = rows.rows[r];
    insert.reset();
    for (std::size_t c = 0; c < row.size(); ++c) insert.bind(static_cast<int>(c + 1), row[c]);
    int rc = insert.tryStep();
    if (rc != SQLITE_DONE)
      throw store::StoreError(sqlite3_extended_errcode(db_.handle()), db_.lastMessage(),
                              "Agregando la fila " + std::to_string(r + 1) + " a " + rows.table);
  }
}

void SqliteStore::inTransaction(const char* operation, const std::function<void()>& work) {
  requireNoRun(operation);
  Transaction transaction(db_);
  work();
  transaction.commit();
}

}  // namespace kvpl3::sqlite

namespace kvpl3::store {

std::unique_ptr<Store> openSqliteStore(const std::string& path, bool createIfMissing) {
  StoreLimits limits = limitsFromEnvironment();
  auto store = std::make_unique<sqlite::SqliteStore>(path, createIfMissing);
  store->setLimits(limits);
  return store;
}

std::unique_ptr<Store> openSqliteStoreForReading(const std::string& path) {
  StoreLimits limits = limitsFromEnvironment();
  auto store = std::make_unique<sqlite::SqliteStore>(path, sqlite::Access::kReadOnly);
  store->setLimits(limits);
  return store;
}

}  // namespace kvpl3::store
