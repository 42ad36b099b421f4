// The tables that every run rewrites (EMP, EMV and the change counters in
// CAMBIOS) keep room on each page for the next version of its rows: run
// after run, the rewritten rows stay on their pages and the tables and
// their indexes do not grow. A database made before gets the same setting
// at its next run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/postgres/postgres_fixture.h"

namespace kvpl3::testing {
namespace {

constexpr int kEmployees = 3000;

using TableRoomTest = PostgresFixture;

// The size in bytes of each rewritten table and of its primary key.
constexpr char kSizes[] =
    "SELECT string_agg(relname || ' ' || pg_relation_size(oid), ', ' ORDER BY relname) "
    "FROM pg_class WHERE relname IN ('emp', 'emp_pkey', 'emv', 'emv_pkey', 'cambios', "
    "'cambios_pkey')";

TEST_F(TableRoomTest, RowsThatRunsRewriteStayOnTheirPagesRunAfterRun) {
  store::TableRows employees{
      "EMP", {"EMPLEADO", "APELLIDOS", "NOMBRES", "PORC_RFTE", "PROCEDIMTO"}, {}};
  store::TableRows variables{"EMV", {"EMPLEADO", "VARIABLE", "VALOR", "COD_NOM"}, {}};
  for (int i = 0; i < kEmployees; ++i) {
    std::string code = "E" + std::to_string(100000 + i);
    employees.rows.push_back(
        {code, std::string("Pérez Gómez"), std::string("Ana María"), 10.0, std::string("1")});
    variables.rows.push_back(
        {code, std::string("PORC_RFTE"), std::string("10.00"), std::string("NOM1")});
  }
  store->insertRows(employees);
  store->insertRows(variables);
  const std::string loaded = scalar(kSizes);
  ASSERT_EQ(scalar("SELECT count(*) FROM CAMBIOS WHERE TABLA IN ('EMP', 'EMV') AND EMPLEADO <> ''"),
            std::to_string(2 * kEmployees));

  // What a run writes, in the shapes runs and users write it: every
  // employee at once, a few at a time through arrays as a web run's
  // batches, and one row a statement. Each round is committed, as a run.
  postgres::Connection db(uri);
  const std::vector<std::vector<std::string>> rounds = {
      {"UPDATE EMP SET PORC_RFTE = 12.5, PROCEDIMTO = '2'",
       "UPDATE EMV SET VALOR = '12.50' WHERE VARIABLE = 'PORC_RFTE'"},
      {"UPDATE EMP SET PORC_RFTE = U.P, PROCEDIMTO = U.C FROM unnest(ARRAY(SELECT 7.5::float8 "
       "FROM generate_series(1, 3000)), ARRAY(SELECT '1'::bpchar FROM generate_series(1, 3000)), "
       "ARRAY(SELECT EMPLEADO FROM EMP)) AS U(P, C, E) WHERE EMP.EMPLEADO = U.E COLLATE \"C\"",
       "UPDATE EMV SET VALOR = '07.50' WHERE EMPLEADO < 'E101500'",
       "UPDATE EMV SET VALOR = '07.50' WHERE EMPLEADO >= 'E101500'"},
      {"DO $$ DECLARE e bpchar; BEGIN FOR e IN SELECT EMPLEADO FROM EMP LOOP "
       "UPDATE EMP SET PORC_RFTE = 9, PROCEDIMTO = '2' WHERE EMPLEADO = e; "
       "UPDATE EMV SET VALOR = '09.00' WHERE EMPLEADO = e AND VARIABLE = 'PORC_RFTE'; "
       "END LOOP; END $$"},
  };
  int round = 0;
  for (const std::vector<std::string>& statements : rounds) {
    ++round;
    db.execute("BEGIN", "test");
    for (const std::string& statement : statements) db.execute(statement, "test");
    db.execute("COMMIT", "test");
    EXPECT_EQ(scalar(kSizes), loaded) << "after round " << round;
  }
  // Each round counted its changes, one a row.
  EXPECT_EQ(scalar("SELECT string_agg(TABLA || ' ' || N || ' ' || count, ', ' ORDER BY TABLA) "
                   "FROM (SELECT TABLA, N, count(*) FROM CAMBIOS WHERE TABLA IN ('EMP', 'EMV') AND "
                   "EMPLEADO <> '' "
                   "GROUP BY TABLA, N) C"),
            "EMP 4 3000, EMV 4 3000");
}

TEST_F(TableRoomTest, RunOnADatabaseOfBeforeGivesItsTablesRoomAndKeepsAFillFactorOfTheirOwn) {
  // A database of before, full pages everywhere, except a fill factor the
  // administrator chose for EMV.
  store->connection().execute(
      "ALTER TABLE EMP RESET (fillfactor); ALTER TABLE CAMBIOS RESET (fillfactor); "
      "ALTER TABLE EMV SET (fillfactor = 80)",
      "making a database of before");
  auto settings = [&] {
    return scalar(
        "SELECT string_agg(relname || ' ' || coalesce(array_to_string(reloptions, ' '), '-'), "
        "', ' ORDER BY relname) FROM pg_class WHERE relname IN ('emp', 'emv', 'cambios')");
  };
  ASSERT_EQ(settings(), "cambios -, emp -, emv fillfactor=80");
  host::EmployeeRecord emp;
  host::TaxTableRecord tim;
  store->beginRun({"ana", "RF01", "2026-01-01 a 2026-06-30", "web"}, emp, tim);
  store->rollbackRun();
  EXPECT_EQ(settings(), "cambios fillfactor=45, emp fillfactor=45, emv fillfactor=80");
}

}  // namespace
}  // namespace kvpl3::testing
