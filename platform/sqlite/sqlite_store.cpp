#include "platform/sqlite/sqlite_store.h"

#include "platform/store/schema.h"
#include "platform/store/store_run.h"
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

namespace {

SqliteEngine& engineOf(store::DatabaseEngine& engine) { return static_cast<SqliteEngine&>(engine); }

}  // namespace

SqliteStore::SqliteStore(const std::string& path, bool createIfMissing)
    : SqliteStore(path, createIfMissing ? Access::kCreate : Access::kReadWrite) {}

SqliteStore::SqliteStore(const std::string& path, Access access)
    : StoreCore(std::make_unique<SqliteEngine>(path, access)), db_(engineOf(engine()).database()) {}

std::unique_ptr<store::StoreRun> SqliteStore::newRun(int64_t runId, host::EmployeeRecord& emp,
                                                     host::TaxTableRecord& tim, bool queueWrites) {
  auto run = std::make_unique<SqliteRun>(db_, runId, emp, tim);
  run->setLimits(limits());
  if (queueWrites) {
    run->queueLogLines();
    run->writeOnOwnThread();
    run->readPaymentsAhead();
  }
  return run;
}

void SqliteStore::sendQueuedWrites(store::StoreRun& run) {
  SqliteRun& sqliteRun = static_cast<SqliteRun&>(run);
  if (sqliteRun.finishQueuedWrites()) return;
  if (!sqliteRun.queuedWriteFailure().empty())
    throw store::AttemptAbandoned(sqliteRun.queuedWriteFailure());
  throw store::AttemptAbandoned("no se pudieron escribir las líneas del log en RRU: " +
                                db_.lastMessage());
}

void SqliteStore::applyLimits(store::StoreRun& run, const store::StoreLimits& limits) {
  static_cast<SqliteRun&>(run).setLimits(limits);
}

// A table of the schema or a view that stands for it; a table; the
// table's columns.
const store::StoreCore::CatalogQueries& SqliteStore::catalogQueries() const {
  static const CatalogQueries queries = {
      "SELECT 1 FROM sqlite_schema WHERE type IN ('table', 'view') AND name = ?",
      "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?",
      "SELECT name FROM pragma_table_info(?)"};
  return queries;
}

std::vector<store::StoreCore::SchemaScript> SqliteStore::schemaScripts() const {
  return {{sqliteSchema(), "Creando el esquema"}, {sqliteSupportObjects(), "Creando el esquema"}};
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

}  // namespace kvpl3::sqlite

namespace kvpl3::store {

std::unique_ptr<Store> openSqliteStore(const std::string& path, bool createIfMissing) {
  return openWithEnvironmentLimits<sqlite::SqliteStore>(path, createIfMissing);
}

std::unique_ptr<Store> openSqliteStoreForReading(const std::string& path) {
  return openWithEnvironmentLimits<sqlite::SqliteStore>(path, sqlite::Access::kReadOnly);
}

}  // namespace kvpl3::store
