// The change counters (CAMBIOS) of a database of today's schema, which
// counts each statement's rows of each employee at once, move exactly as
// those of a database made before, which counted row by row; and a run on
// such an older database puts today's triggers in place, or leaves the old
// ones when it cannot have the tables for an instant.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/postgres/postgres_fixture.h"

namespace kvpl3::testing {
namespace {

const char* const kCountedTables[] = {"EMP", "PAGOS", "AUSENCIAS", "VARTRAB", "EMV"};

// The triggers of the counters by employee as databases made before the
// statement-level counters hold them.
void makeOldCounters(postgres::Connection& db) {
  std::string sql =
      "CREATE FUNCTION kvpl3_cambio_empleado() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
      "IF TG_OP = 'INSERT' THEN PERFORM kvpl3_cuenta_cambio(upper(TG_TABLE_NAME), NEW.EMPLEADO); "
      "ELSE PERFORM kvpl3_cuenta_cambio(upper(TG_TABLE_NAME), OLD.EMPLEADO); "
      "IF TG_OP = 'UPDATE' AND NEW.EMPLEADO IS DISTINCT FROM OLD.EMPLEADO THEN "
      "PERFORM kvpl3_cuenta_cambio(upper(TG_TABLE_NAME), NEW.EMPLEADO); END IF; "
      "END IF; RETURN NULL; END $f$;\n"
      "DROP FUNCTION kvpl3_cambios_filas() CASCADE; DROP FUNCTION kvpl3_cambio_clave() CASCADE;\n";
  for (std::string table : kCountedTables)
    sql += "CREATE TRIGGER " + table + "_CAMBIO AFTER INSERT OR UPDATE OR DELETE ON " + table +
           " FOR EACH ROW EXECUTE FUNCTION kvpl3_cambio_empleado();\n";
  db.execute(sql, "making the counters of before");
}

// The triggers of the counted tables, by table: "name:function".
std::string triggersOf(PostgresTestDatabase& db) {
  return db.scalar(
      "SELECT string_agg(c.relname || '.' || t.tgname || ':' || p.proname, ' ' ORDER BY "
      "c.relname, t.tgname) FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
      "JOIN pg_proc p ON p.oid = t.tgfoid WHERE NOT t.tgisinternal AND c.relname IN "
      "('emp', 'pagos', 'ausencias', 'vartrab', 'emv') AND p.proname LIKE 'kvpl3_camb%'");
}

std::string countersOf(PostgresTestDatabase& db) {
  return db.scalar(
      "SELECT string_agg(to_jsonb(c)::text, ' ' ORDER BY to_jsonb(c)::text) FROM "
      "CAMBIOS c");
}

class ChangeCountersTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(serverUri().empty()) << kNoServer; }

  // A database of today's schema; with old, turned into one of before.
  std::unique_ptr<PostgresTestDatabase> database(bool old) {
    auto made = std::make_unique<PostgresTestDatabase>();
    auto store = made->openStore();
    store->createSchema();
    if (old) makeOldCounters(dynamic_cast<postgres::PostgresStore&>(*store).connection());
    return made;
  }

  // Begins a run on the database and rolls it back.
  void beginAndRollBack(PostgresTestDatabase& db) {
    auto store = db.openStore();
    host::EmployeeRecord emp;
    host::TaxTableRecord tim;
    store->beginRun({"ana", "RF01", "2026-01-01 a 2026-06-30", "web"}, emp, tim);
    store->rollbackRun();
  }
};

TEST_F(ChangeCountersTest, StatementCountersCountAsTheRowCountersOfBefore) {
  auto before = database(true), upgraded = database(true), today = database(false);
  const std::string oldTriggers = triggersOf(*before);
  EXPECT_NE(oldTriggers.find("emp.emp_cambio:kvpl3_cambio_empleado"), std::string::npos)
      << oldTriggers;
  beginAndRollBack(*upgraded);
  EXPECT_EQ(triggersOf(*upgraded), triggersOf(*today));
  EXPECT_EQ(triggersOf(*upgraded).find("kvpl3_cambio_empleado"), std::string::npos);
  beginAndRollBack(*today);

  // Each statement on the three databases; the counters after each.
  const char* const statements[] = {
      "INSERT INTO EMP (EMPLEADO) VALUES ('E1')",
      "INSERT INTO EMP (EMPLEADO) VALUES ('E2'), ('E3  '), ('E4')",
      "INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) VALUES ('P1  ', 'S', '2026-01-01', 1), "
      "('P1', 'S', '2026-01-02', 2), ('P2', 'S', '2026-01-01', 3), ('P1 ', 'H', '2026-01-03', 4)",
      "UPDATE PAGOS SET VALOR = VALOR + 1 WHERE EMPLEADO = 'P1'",
      "UPDATE PAGOS SET VALOR = 0 WHERE EMPLEADO = 'NADIE'",
      "UPDATE PAGOS SET EMPLEADO = 'P3' WHERE EMPLEADO = 'P1' AND CONCEPTO = 'H'",
      "UPDATE PAGOS SET EMPLEADO = CASE WHEN EMPLEADO = 'P2' THEN 'P1' ELSE 'P2' END",
      "UPDATE EMP SET PORC_RFTE = 5, PROCEDIMTO = '2'",
      "UPDATE EMP SET EMPLEADO = 'E5' WHERE EMPLEADO = 'E4'",
      "INSERT INTO EMV (EMPLEADO, VARIABLE, VALOR) SELECT 'E' || g, 'V', 'x' "
      "FROM generate_series(1, 3) g",
      "INSERT INTO EMV (EMPLEADO, VARIABLE, VALOR) VALUES ('E1', 'V', 'y'), ('E9', 'V', 'z') "
      "ON CONFLICT (EMPLEADO, VARIABLE) DO UPDATE SET VALOR = EXCLUDED.VALOR",
      "DELETE FROM EMV WHERE EMPLEADO IN ('E1', 'E2')",
      "INSERT INTO AUSENCIAS (EMPLEADO, CONCEPTO, TIPO, FECHA, DIAS) VALUES "
      "('A1', 'C', 'L', '2026-01-01', 1), ('A1', 'C', 'L', '2026-01-02', 1)",
      "INSERT INTO VARTRAB (EMPLEADO, NUMERO, VALOR) VALUES ('E1', 1, 10), ('E2', 1, 20)",
      "DELETE FROM PAGOS",
      "DELETE FROM EMP WHERE EMPLEADO IN ('E1', 'E3')",
  };
  for (const char* statement : statements) {
    for (PostgresTestDatabase* db : {before.get(), upgraded.get(), today.get()}) {
      postgres::Connection connection(db->uri());
      postgres::Result done = connection.tryExecute(statement);
      ASSERT_TRUE(done.ok()) << statement << ": " << done.message();
    }
    const std::string expected = countersOf(*before);
    EXPECT_EQ(countersOf(*upgraded), expected) << statement;
    EXPECT_EQ(countersOf(*today), expected) << statement;
  }
  EXPECT_EQ(triggersOf(*before), oldTriggers) << "nobody upgraded it";
}

TEST_F(ChangeCountersTest, RunOnADatabaseInUseKeepsTheOldCountersAndUpgradesLater) {
  auto old = database(true);
  const std::string oldTriggers = triggersOf(*old);
  // Another session has read EMV in a transaction still open: the
  // triggers cannot be changed until it ends.
  postgres::Connection other(old->uri());
  other.execute("BEGIN; SELECT count(*) FROM EMV", "test");
  EXPECT_NO_THROW(beginAndRollBack(*old));
  EXPECT_EQ(triggersOf(*old), oldTriggers);
  other.execute("COMMIT", "test");
  beginAndRollBack(*old);
  EXPECT_EQ(triggersOf(*old).find("kvpl3_cambio_empleado"), std::string::npos) << triggersOf(*old);
}

}  // namespace
}  // namespace kvpl3::testing
