#include <gtest/gtest.h>

#include "platform/store/queries.h"
#include "platform/store/schema.h"
#include "platform/store/store.h"
#include "run/core/values.h"
#include "tests/postgres/postgres_fixture.h"

namespace kvpl3::testing {
namespace {

using SchemaTest = PostgresFixture;

// Each accumulation reads only the employee's rows, through the index,
// never the whole table.
TEST_F(SchemaTest, AccumulationsReadOnlyTheEmployeesRowsThroughTheIndex) {
  struct Case {
    const char* sql;
    const char* arguments;
    const char* table;
    const char* index;
    const char* condition;
  };
  // clang-format off
  const Case cases[] = {
      {store::sql::kPaymentsOfEmployee, "('E1')", "pagos", "pagos_empleado",
       "Index Cond: (empleado = $1)"},
      {store::sql::kAbsenceDays, "('E1', 'LNR', '2026-01-01', '2026-12-31', 'AUSE')", "ausencias",
       "ausencias_empleado", "Index Cond: ((empleado = $1)"},
  };
  // clang-format on
  postgres::Connection reader(uri);
  // The tables are tiny; the planner is told to prefer an index whenever
  // one can serve the query, and to show the plan kept for every call.
  reader.execute("SET enable_seqscan = off; SET plan_cache_mode = force_generic_plan", "test");
  for (const Case& c : cases) {
    reader.execute("PREPARE accumulation AS " + store::numberedPlaceholders(c.sql), "test");
    postgres::Result plan =
        reader.tryExecute(std::string("EXPLAIN EXECUTE accumulation") + c.arguments);
    reader.execute("DEALLOCATE accumulation", "test");
    ASSERT_TRUE(plan.ok()) << plan.message();
    std::string details;
    for (int r = 0; r < plan.rows(); ++r) details += plan.text(r, 0) + "\n";
    EXPECT_EQ(details.find(std::string("Seq Scan on ") + c.table), std::string::npos) << details;
    // The rows are found through the employee's index (an index scan, or a
    // bitmap of it for a query that takes all the employee's rows).
    EXPECT_TRUE(details.find(std::string("Scan using ") + c.index + " on " + c.table) !=
                    std::string::npos ||
                details.find(std::string("Bitmap Index Scan on ") + c.index) != std::string::npos)
        << details;
    EXPECT_NE(details.find(c.condition), std::string::npos) << details;
  }
}

// The filter's role may read EMP and nothing else.
TEST_F(SchemaTest, FilterRoleReadsOnlyEmp) {
  struct Case {
    const char* table;
    const char* expected;
  };
  const Case cases[] = {{"EMP", "t"}, {"PAGOS", "f"}, {"POLITICA", "f"},
                        {"EMV", "f"}, {"RRU", "f"},   {"KVPL3_ORDEN_EMP", "f"}};
  for (const Case& c : cases) {
    EXPECT_EQ(scalar(std::string("SELECT has_table_privilege('kvpl3_filtro', '") + c.table +
                     "', 'SELECT')"),
              c.expected)
        << c.table;
    EXPECT_EQ(scalar(std::string("SELECT has_table_privilege('kvpl3_filtro', '") + c.table +
                     "', 'UPDATE')"),
              std::string("f"))
        << c.table;
  }
}

// A selection without an ORDER BY visits the employees in the order they
// were added, also after updates moved the rows inside the table.
TEST_F(SchemaTest, EmployeesKeepTheOrderTheyWereAddedIn) {
  insert("EMP", {"EMPLEADO"}, {{std::string("E3")}, {std::string("E1")}, {std::string("E2")}});
  postgres::Connection writer(uri);
  writer.execute("UPDATE EMP SET PORC_RFTE = 1 WHERE EMPLEADO = 'E3'", "test");
  writer.execute("DELETE FROM EMP WHERE EMPLEADO = 'E1'", "test");
  writer.execute("INSERT INTO EMP (EMPLEADO) VALUES ('E1')", "test");
  beginRun();
  struct Case {
    const char* statement;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {"SELECT * FROM EMP", "E3 E2 E1"},
      {"SELECT * FROM EMP WHERE EMPLEADO > 'E1'", "E3 E2"},
      {"SELECT * FROM EMP ORDER BY EMPLEADO", "E1 E2 E3"},
      {"SELECT * FROM EMP ORDER BY EMPLEADO DESC", "E3 E2 E1"},
  };
  // clang-format on
  for (const Case& c : cases) {
    ASSERT_TRUE(store->files().selectEmployees(c.statement).ok()) << c.statement;
    std::string codes;
    host::EmployeeRecord emp;
    while (store->files().nextEmployee(emp) == 0)
      codes += (codes.empty() ? "" : " ") + clip(emp.EMPLEADO);
    EXPECT_EQ(codes, c.expected) << c.statement;
  }
}

}  // namespace
}  // namespace kvpl3::testing
