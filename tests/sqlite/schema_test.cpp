/*
 * Asks SQLite for the query plan of two accumulation queries and searches its text, so no rows are
 * needed and nothing is timed. The fixture's fresh schema supplies the tables and indexes that the
 * plans refer to.
 */
#include <gtest/gtest.h>

#include "platform/store/schema.h"
#include "platform/store/store.h"
#include "tests/sqlite/sqlite_fixture.h"

namespace kvpl3::testing {
namespace {

using SchemaTest = SqliteFixture;

// Each accumulation reads the employee's rows through the index, by
// employee, concept and date range, never the whole table.
TEST_F(SchemaTest, AccumulationsReadOnlyTheEmployeesRowsThroughTheIndex) {
  struct Case {
    const char* sql;
    const char* table;
    const char* index;
  };
  // clang-format off
  const Case cases[] = {
      {"SELECT P.VALOR FROM PAGOS P WHERE P.EMPLEADO = ? AND P.FECHA >= ? AND P.FECHA <= ? "
       "AND P.CONCEPTO IN (SELECT A.CONCEPTO FROM AGRUPACION A WHERE A.GRUPO = ?)",
       "PAGOS", "PAGOS_EMPLEADO"},
      {"SELECT S.DIAS FROM AUSENCIAS S WHERE S.EMPLEADO = ? AND S.TIPO = ? "
       "AND S.FECHA >= ? AND S.FECHA <= ? "
       "AND S.CONCEPTO IN (SELECT A.CONCEPTO FROM AGRUPACION A WHERE A.GRUPO = ?)",
       "AUSENCIAS", "AUSENCIAS_EMPLEADO"},
  };
  // clang-format on
  for (const Case& c : cases) {
    sqlite::Statement plan(store->database(), std::string("EXPLAIN QUERY PLAN ") + c.sql);
    // Column 3 of EXPLAIN QUERY PLAN holds the readable step; the steps are joined so one search
    // covers the whole plan.
    std::string details;
    while (plan.step()) details += plan.getText(3) + "\n";
    EXPECT_EQ(details.find(std::string("SCAN ") + c.table), std::string::npos) << details;
    // SQLite shows the inclusive date bounds as > and <, and the IN list as CONCEPTO=?.
    EXPECT_NE(details.find(std::string("INDEX ") + c.index +
                           " (EMPLEADO=? AND CONCEPTO=? AND FECHA>? AND FECHA<?)"),
              std::string::npos)
        << details;
  }
}

}  // namespace
}  // namespace kvpl3::testing
