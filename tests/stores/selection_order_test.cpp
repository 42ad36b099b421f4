// The order of the selection: without an ORDER BY of its own the employees
// come in the order they were first added, whatever access path the filter
// makes the engine take and whatever happened to the rows since; a filter
// with its own ORDER BY keeps it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "run/core/values.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

class SelectionOrderTest : public StoreTest {
 protected:
  std::vector<std::string> selectCodes(const std::string& filter) {
    std::string statement = "SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EMP.IND_P_LIQ <> '0'";
    if (!filter.empty()) statement += " AND " + filter;
    host::FileStatus status = store->files().selectEmployees(statement);
    EXPECT_TRUE(status.ok()) << filter << ": " << status.text << " / " << status.driverMessage;
    std::vector<std::string> codes;
    host::EmployeeRecord emp;
    while (store->files().nextEmployee(emp) == 0) codes.push_back(clip(emp.EMPLEADO));
    return codes;
  }
};
KVPL3_STORE_SUITE(SelectionOrderTest);

TEST_P(SelectionOrderTest, EmployeesComeInTheOrderTheyWereFirstAdded) {
  using S = std::string;
  insert("EMP", {"EMPLEADO", "APELLIDOS"},
         {{S("E3"), S("C")}, {S("E1"), S("A")}, {S("E4"), S("D")}, {S("E2"), S("B")}});
  // What moves rows inside a table leaves the order alone: an update of a
  // row, an upsert of one, a replacement, and rewriting the whole table.
  EXPECT_EQ(scalar("UPDATE EMP SET APELLIDOS = 'AA' WHERE EMPLEADO = 'E1'"), "NULL");
  EXPECT_EQ(scalar("INSERT INTO EMP (EMPLEADO, APELLIDOS) VALUES ('E4', 'DD') "
                   "ON CONFLICT (EMPLEADO) DO UPDATE SET APELLIDOS = excluded.APELLIDOS"),
            "NULL");
  EXPECT_EQ(scalar(onEngine("INSERT OR REPLACE INTO EMP (EMPLEADO, APELLIDOS) VALUES ('E1', 'A')",
                            "UPDATE EMP SET EMPLEADO = 'E1' WHERE EMPLEADO = 'E1'")),
            "NULL");
  EXPECT_EQ(scalar(onEngine("VACUUM", "VACUUM FULL EMP")), "NULL");
  // An employee removed and added again comes after those added before.
  EXPECT_EQ(scalar("DELETE FROM EMP WHERE EMPLEADO = 'E3'"), "NULL");
  insert("EMP", {"EMPLEADO", "APELLIDOS"}, {{S("E3"), S("C")}});
  beginRun();

  const std::vector<std::string> added = {"E1", "E4", "E2", "E3"};
  struct Case {
    std::string filter;
    std::vector<std::string> expected;
  };
  // clang-format off
  const Case cases[] = {
      {"", added},
      // conditions that an engine answers by walking the code's index
      {"EMP.EMPLEADO >= 'E'", added},
      {"EMP.EMPLEADO > 'E0' AND EMP.EMPLEADO < 'E9'", added},
      {"EMP.EMPLEADO IN ('E2', 'E1', 'E3', 'E4')", added},
      {"EMP.EMPLEADO = 'E2' OR EMP.EMPLEADO = 'E1'", {"E1", "E2"}},
      // an ORDER BY that is not the statement's own
      {"EMP.EMPLEADO IN (SELECT EMPLEADO FROM EMP ORDER BY EMPLEADO DESC LIMIT 3)",
       {"E4", "E2", "E3"}},
      {"EMP.EMPLEADO >= 'E' -- ORDER BY EMPLEADO", added},
      {"EMP.APELLIDOS <> 'ORDER BY' /* ORDER BY APELLIDOS */", added},
      // the filter's own order
      {"EMP.EMPLEADO >= 'E' ORDER BY EMP.EMPLEADO DESC", {"E4", "E3", "E2", "E1"}},
      {"1 = 1 ORDER BY APELLIDOS", {"E1", "E2", "E3", "E4"}},
      {"1 = 1\norder\nby EMPLEADO", {"E1", "E2", "E3", "E4"}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(selectCodes(c.filter), c.expected) << c.filter;
}

// A selection far larger than what is kept in memory comes back whole:
// every value of every row as the query read it, in the order of addition,
// also when the query walked the code's index in another order.
TEST_P(SelectionOrderTest, ALargeSelectionKeepsEveryValueOfEveryRow) {
  using S = std::string;
  const int n = 4000;
  std::vector<std::vector<store::Value>> rows;
  std::vector<int> added;  // the employees' numbers, in the order they are added
  for (int i = 0; i < n; ++i) added.push_back((i * 1237) % n);
  for (int k : added) {
    char day[16];
    std::snprintf(day, sizeof day, "20%02d-%02d-%02d", k % 25, 1 + k % 12, 1 + k % 28);
    rows.push_back({S("E") + std::to_string(100000 + k), S("Apellido ñ ") + std::to_string(k),
                    S(std::string(k % 40, 'x')), S(day), S("Q") + std::to_string(k % 3),
                    S("N") + std::to_string(k % 7), S("IN"), S(k % 2 ? "1" : "2"), k * 0.0123456789,
                    k / 7.0, S(" "), S("1")});
  }
  insert("EMP",
         {"EMPLEADO", "APELLIDOS", "NOMBRES", "F_ANTIGUEDAD", "TIPO_NOM", "COD_NOM", "REL_LABORAL",
          "PROCEDIMTO", "PORC_RFTE", "FACT_PREST", "ESTADO", "IND_P_LIQ"},
         rows);
  beginRun();
  for (const char* filter : {"", "EMP.EMPLEADO >= 'E'"}) {
    SCOPED_TRACE(filter);
    std::string statement = "SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EMP.IND_P_LIQ <> '0'";
    if (*filter != '\0') statement += std::string(" AND ") + filter;
    ASSERT_TRUE(store->files().selectEmployees(statement).ok());
    host::EmployeeRecord emp;
    std::size_t i = 0;
    while (store->files().nextEmployee(emp) == 0) {
      ASSERT_LT(i, rows.size());
      const std::vector<store::Value>& row = rows[i];
      int k = added[i++];
      ASSERT_EQ(clip(emp.EMPLEADO), std::get<std::string>(row[0]));
      EXPECT_EQ(emp.APELLIDOS, std::get<std::string>(row[1]));
      EXPECT_EQ(emp.NOMBRES, std::get<std::string>(row[2]));
      EXPECT_EQ(emp.F_ANTIGUEDAD, dayNumberFromIso(std::get<std::string>(row[3])));
      EXPECT_EQ(clip(emp.TIPO_NOM), std::get<std::string>(row[4]));
      EXPECT_EQ(clip(emp.COD_NOM), std::get<std::string>(row[5]));
      EXPECT_EQ(emp.Procedimto, std::get<std::string>(row[7]));
      EXPECT_EQ(emp.PORC_RFTE, k * 0.0123456789);
      EXPECT_EQ(emp.Fact_Prest, k / 7.0);
    }
    EXPECT_EQ(i, rows.size());
  }
}

}  // namespace
}  // namespace kvpl3::testing
