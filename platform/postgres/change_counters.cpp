#include "platform/postgres/change_counters.h"

#include <string>
#include <vector>

namespace kvpl3::postgres {

namespace {

// kvpl3_cambios_filas: the rows of the statement (its transition table)
// counted by employee, each employee's counter written once, under the code
// without trailing blanks as the row counters wrote it (through the text
// argument of kvpl3_cuenta_cambio). kvpl3_cambio_clave: one more change
// under the row's new employee.
constexpr char kStatementCounting[] =
    "CREATE OR REPLACE FUNCTION kvpl3_cambios_filas() RETURNS trigger LANGUAGE plpgsql AS $f$ "
    "BEGIN INSERT INTO CAMBIOS AS C (TABLA, EMPLEADO, N) "
    "SELECT upper(TG_TABLE_NAME), EMPLEADO::text, count(*) FROM kvpl3_filas "
    "GROUP BY EMPLEADO ON CONFLICT (TABLA, EMPLEADO) DO UPDATE SET N = C.N + EXCLUDED.N; "
    "RETURN NULL; END $f$;\n"
    "CREATE OR REPLACE FUNCTION kvpl3_cambio_clave() RETURNS trigger LANGUAGE plpgsql AS $f$ "
    "BEGIN PERFORM kvpl3_cuenta_cambio(upper(TG_TABLE_NAME), NEW.EMPLEADO); RETURN NULL; END "
    "$f$;\n";

}  // namespace

// kvpl3_cuenta_cambio: one more change of the table (by its name in
// capitals) under an employee, or under ''. The counters of whole tables
// stay row by row (kvpl3_cambio_tabla): runs never write those tables.
std::string changeCounterFunctions() {
  return std::string(
             "CREATE FUNCTION kvpl3_cuenta_cambio(tabla text, empleado text) RETURNS void "
             "LANGUAGE sql AS $f$ INSERT INTO CAMBIOS (TABLA, EMPLEADO, N) VALUES ($1, $2, 1) "
             "ON CONFLICT (TABLA, EMPLEADO) DO UPDATE SET N = CAMBIOS.N + 1 $f$;\n") +
         kStatementCounting +
         "CREATE FUNCTION kvpl3_cambio_tabla() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
         "PERFORM kvpl3_cuenta_cambio(upper(TG_TABLE_NAME), ''); RETURN NULL; END $f$;";
}

const char kEmployeeChangeTriggers[] =
    "CREATE TRIGGER %1_CAMBIO_ALTAS AFTER INSERT ON %1 REFERENCING NEW TABLE AS kvpl3_filas "
    "FOR EACH STATEMENT EXECUTE FUNCTION kvpl3_cambios_filas();\n"
    "CREATE TRIGGER %1_CAMBIO AFTER UPDATE ON %1 REFERENCING OLD TABLE AS kvpl3_filas "
    "FOR EACH STATEMENT EXECUTE FUNCTION kvpl3_cambios_filas();\n"
    "CREATE TRIGGER %1_CAMBIO_BAJAS AFTER DELETE ON %1 REFERENCING OLD TABLE AS kvpl3_filas "
    "FOR EACH STATEMENT EXECUTE FUNCTION kvpl3_cambios_filas();\n"
    "CREATE TRIGGER %1_CAMBIO_CLAVE AFTER UPDATE ON %1 FOR EACH ROW "
    "WHEN (OLD.EMPLEADO IS DISTINCT FROM NEW.EMPLEADO) EXECUTE FUNCTION kvpl3_cambio_clave();";

namespace {

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string forTable(std::string text, const std::string& table) {
  for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at))
    text.replace(at, 2, table);
  return text;
}

}  // namespace

void upgradeChangeCounters(Connection& db) {
  if (PQtransactionStatus(db.handle()) != PQTRANS_IDLE) return;
  // The tables of the schema whose changes are still counted row by row.
  Result old = db.tryExecute(
      "SELECT c.relname, t.tgname FROM pg_catalog.pg_trigger t "
      "JOIN pg_catalog.pg_class c ON c.oid = t.tgrelid "
      "JOIN pg_catalog.pg_proc p ON p.oid = t.tgfoid "
      "WHERE p.proname = 'kvpl3_cambio_empleado' AND NOT t.tgisinternal "
      "AND c.relnamespace = current_schema()::regnamespace ORDER BY 1");
  if (!old.ok() || old.rows() == 0) return;
  std::string upgrade = kStatementCounting;
  bool any = false;
  for (int r = 0; r < old.rows(); ++r) {
    // Only the schema's own tables counted by employee, by their names.
    std::string table;
    for (const char* counted : {"EMP", "PAGOS", "AUSENCIAS", "VARTRAB", "EMV"})
      if (old.text(r, 0) == lower(counted)) table = counted;
    std::string trigger = old.text(r, 1);
    if (table.empty() || trigger != lower(table) + "_cambio") continue;
    upgrade += "DROP TRIGGER " + trigger + " ON " + table + ";\n";
    upgrade += forTable(kEmployeeChangeTriggers, table) + "\n";
    any = true;
  }
  if (any) db.tryUpgrade(upgrade);
}

}  // namespace kvpl3::postgres
