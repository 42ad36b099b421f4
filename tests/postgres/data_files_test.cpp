/*
 * Runs selection filters written in PostgreSQL's own SQL against the employee table, on the
 * data-file fixture placed over the PostgreSQL one. The first test checks which employees accepted
 * filters select. The second feeds refused filters one after another to a single run, then shows
 * that the same transaction can still select, write and commit.
 */
#include <gtest/gtest.h>

#include "platform/postgres/postgres_run.h"
#include "run/core/values.h"
#include "tests/postgres/postgres_fixture.h"
#include "tests/stores/data_files_fixture.h"

namespace kvpl3::testing {
namespace {

using DataFilesTest = DataFilesFixture<PostgresFixture>;

// Conditions in PostgreSQL's own SQL, and semicolons that end nothing (the
// conditions both engines spell the same are tested on every store).
TEST_F(DataFilesTest, SelectionWithPostgresConditionsOnEmp) {
  // The last two filters hold semicolons that start no second statement: one with only a blank
  // after it, the others inside a quoted text and a comment.
  struct Case {
    std::string filter;
    std::vector<std::string> expected;
  };
  // clang-format off
  const Case cases[] = {
      {"F_ANTIGUEDAD BETWEEN '2000-01-01' AND to_char(date '2015-01-01', 'YYYY-MM-DD')", {"E001"}},
      {"coalesce(nullif(COD_NOM, ''), 'sin') = 'sin' AND length(APELLIDOS) > 3", {"E003"}},
      {"EMPLEADO = 'E003'; ", {"E003"}},
      {"'a;b' <> ''  /* ; SELECT 1 */", {"E001", "E002", "E003"}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(selectCodes(c.filter), c.expected) << c.filter;
}

TEST_F(DataFilesTest, PostgresFilterThatReachesBeyondEmpIsRefusedAndSelectsNobody) {
  // reasonPart is a fragment of the expected message, naming the table, function or kind of
  // statement refused. For the operator ==== it is the function behind it, amable2.
  struct Case {
    std::string filter;
    std::string reasonPart;
  };
  // The filters refused on every store come back here: after each of them
  // the run must go on as below.
  // clang-format off
  const Case cases[] = {
      {"1=1; DELETE FROM EMP", "otra sentencia"},
      {"1=1; SELECT 1", "otra sentencia"},
      {"1=1; SET ROLE NONE", "otra sentencia"},
      {"1=1 /* ; */; COMMIT", "otra sentencia"},
      {"EMPLEADO IN (SELECT EMPLEADO FROM PAGOS)", "lee PAGOS"},
      {"EMPLEADO = (SELECT VALOR FROM POLITICA LIMIT 1)", "lee POLITICA"},
      {"1=1 UNION SELECT EMPLEADO, VARIABLE, VALOR, NULL, COD_NOM, NULL, NULL, NULL, NULL, "
       "NULL, NULL, NULL FROM EMV",
       "lee EMV"},
      {"EXISTS (SELECT 1 FROM pg_catalog.pg_class)", "lee pg_class"},
      {"EXISTS (SELECT 1 FROM pg_settings)", "lee pg_settings"},
      {"EXISTS (SELECT 1 FROM generate_series(1, 3))", "usa una función de tabla"},
      {"set_config('role', 'kvpl3', true) IS NOT NULL", "set_config"},
      {"pg_read_file('/etc/hostname') IS NOT NULL", "pg_read_file"},
      {"nextval('kvpl3_orden_emp_orden_seq') > 0", "nextval"},
      {"pg_advisory_lock(1) IS NULL", "pg_advisory_lock"},
      {"amable(EMPLEADO)", "la función amable"},
      {"EMPLEADO ==== 'E1'", "la función amable2"},
      {"table_to_xml('pagos', true, false, '') IS NOT NULL", "la función table_to_xml"},
      {"table_to_xml('pg_catalog.pg_class', true, false, '') IS NOT NULL", "la función table_to_xml"},
      {"database_to_xml(true, false, '') IS NOT NULL", "la función database_to_xml"},
      {"length(pg_get_viewdef(16384)) > 0", "la función pg_get_viewdef"},
      {"1=1 FOR UPDATE", "modificar"},
      {"EMPLEADO IN (WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
       "SELECT x::text FROM n)",
       "recursiva"},
  };
  // clang-format on
  store->rollbackRun();
  // The helpers are created on a separate connection between two runs, so they are already
  // committed when the new run begins.
  postgres::Connection owner(uri);
  owner.execute(
      "CREATE FUNCTION amable(bpchar) RETURNS boolean LANGUAGE sql IMMUTABLE "
      "AS 'SELECT true'",
      "test function");
  owner.execute(
      "CREATE FUNCTION amable2(bpchar, bpchar) RETURNS boolean LANGUAGE sql IMMUTABLE "
      "AS 'SELECT true'",
      "test function");
  // Must follow amable2, which the operator names as its function.
  owner.execute("CREATE OPERATOR ==== (LEFTARG = bpchar, RIGHTARG = bpchar, FUNCTION = amable2)",
                "test operator");
  beginRun();
  for (const Case& c : cases)
    ASSERT_NO_FATAL_FAILURE(expectRefused(c.filter, c.reasonPart, postgres::kFilterRefused));
  // All five rows are still there, so the DELETE placed after a semicolon never took effect.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM EMP"), "5");
  // The run goes on: its transaction is still usable and nothing of the
  // refused filters is left.
  ASSERT_EQ(selectCodes("").size(), 3u);
  // A write, which would fail if a filter had left the transaction aborted or read-only.
  ASSERT_TRUE(files().addLogLine("sigue").ok());
  postgres::Result session = store->connection().tryExecute(
      "SELECT current_user || ' ' || current_setting('transaction_read_only')");
  ASSERT_TRUE(session.ok()) << session.message();
  EXPECT_EQ(session.text(0, 0), "kvpl3 off") << "the filter's role and read-only mode end with it";
  store->commitRun();
  // Read after the commit: the line written after the refusals was kept, and it is the only one.
  EXPECT_EQ(store->logLines(runId), std::vector<std::string>{"sigue"});
}

}  // namespace
}  // namespace kvpl3::testing
