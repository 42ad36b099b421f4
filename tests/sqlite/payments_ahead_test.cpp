// A web run on SQLite reads the payments and worker variables of the next
// employees of its selection ahead, on a second connection in a thread of
// its own. The accumulations and variables it reads are the ones a run
// reading each employee's rows on its own connection reads: for every
// employee of a large and of a small selection (employees without payments
// or variables among them), and when the second connection cannot see
// what the run's would (a temporary table of the run's connection, a
// trigger that writes the table), where the run reads on its own
// connection.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sqlite/sqlite_run.h"
#include "run/core/values.h"
#include "tests/sqlite/sqlite_fixture.h"
#include "tests/support/employee_codes.h"

namespace kvpl3::testing {
namespace {

// More than two windows of payments.
constexpr int kEmployees = 700;

struct Scenario {
  const char* name;
  const char* selection;
  // Made on the runs' connection before they begin.
  const char* setup;
  bool readsAhead;
};

class PaymentsAheadTest : public SqliteFixture, public ::testing::WithParamInterface<Scenario> {
 protected:
  void SetUp() override {
    SqliteFixture::SetUp();
    // Employee n has n % 4 payments (none for a multiple of 4), of
    // concepts C1..C3 (one written with trailing blanks), and employees
    // with an odd number also one without an amount and one whose date is
    // no real day.
    store->database().execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kEmployees) +
            ") "
            "INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, ESTADO, IND_P_LIQ) "
            "SELECT 'E' || substr('0000' || i, -4), 'A', 'N', ' ', '1' FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kEmployees) +
            "), k(j) AS (VALUES (1), (2), (3)) "
            "INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) "
            "SELECT 'E' || substr('0000' || i, -4), CASE j WHEN 2 THEN 'C2  ' ELSE 'C' || j END, "
            "'2026-0' || j || '-1' || (i % 10), i * 10.25 + j FROM n, k WHERE j <= i % 4;"
            "INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) "
            "SELECT EMPLEADO, 'C1', '2026-02-30', 5 FROM EMP WHERE CAST(substr(EMPLEADO, 2) AS "
            "INTEGER) % 2 = 1 UNION ALL "
            "SELECT EMPLEADO, 'C3', '2026-04-01', NULL FROM EMP WHERE CAST(substr(EMPLEADO, 2) "
            "AS INTEGER) % 2 = 1;"
            // Employee n has the worker variables 1 .. n % 3, the second
            // without a value for a multiple of 5.
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kEmployees) +
            "), k(j) AS (VALUES (1), (2)) "
            "INSERT INTO VARTRAB (EMPLEADO, NUMERO, VALOR) "
            "SELECT 'E' || substr('0000' || i, -4), j, CASE WHEN j = 2 AND i % 5 = 0 THEN NULL "
            "ELSE i + j / 4.0 END FROM n, k WHERE j <= i % 3;"
            "INSERT INTO AGRUPACION (GRUPO, CONCEPTO) VALUES ('G1', 'C1'), ('G2', 'C2'), "
            "('G3', 'C1'), ('G3', 'C2'), ('G3', 'C3');",
        "test data");
  }

  // The accumulations of every employee the selection visits, one text
  // per employee; and how many windows of payments were read ahead.
  std::vector<std::string> accumulations(bool web, uint64_t& windows) {
    host::EmployeeRecord emp;
    host::TaxTableRecord tim;
    store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web"};
    request.queuedWrites = web;
    store->beginRun(request, emp, tim);
    const Scenario& scenario = GetParam();
    host::DataFiles& files = store->files();
    host::PayrollFunctions& functions = store->functions();
    EXPECT_TRUE(files.selectEmployees(scenario.selection).ok());
    std::vector<std::string> sums;
    int visited = 0;
    while (files.nextEmployee(emp) == 0) {
      std::string employee = clip(emp.EMPLEADO);
      // A write of the run for an employee further on.
      if (++visited == 1) {
        EXPECT_TRUE(files.addEmployeeVariable({code(600), "V1", "1", "N"}).ok());
      }
      std::string line = employee;
      for (const char* group : {"G1", "G2", "G3"})
        for (auto [from, to] : {std::pair{0, 99999}, std::pair{dayNumberFromIso("2026-02-01"),
                                                               dayNumberFromIso("2026-03-15")}})
          line += "|" + std::to_string(functions.O_SALPRO("", "", employee, group, from, to, 0));
      // Another employee's payments, then the employee's own again.
      line += "|" + std::to_string(functions.O_SALPRO("", "", code(3), "G3", 0, 99999, 0));
      line += "|" + std::to_string(functions.O_SALPRO("", "", employee, "G3", 0, 99999, 0));
      for (uint8_t number : {1, 2, 3}) line += "|" + std::to_string(functions.LEERVRBTRB(number));
      sums.push_back(line);
    }
    windows = dynamic_cast<sqlite::SqliteRun&>(files).paymentWindowsRead();
    store->rollbackRun();
    return sums;
  }
};

TEST_P(PaymentsAheadTest, WebRunAccumulatesThePaymentsTheRunsConnectionHolds) {
  const Scenario& scenario = GetParam();
  if (*scenario.setup) store->database().execute(scenario.setup, "scenario");
  uint64_t directWindows = 0, aheadWindows = 0;
  std::vector<std::string> direct = accumulations(false, directWindows);
  std::vector<std::string> ahead = accumulations(true, aheadWindows);
  ASSERT_FALSE(direct.empty());
  EXPECT_EQ(ahead, direct);
  EXPECT_EQ(directWindows, 0u);
  if (scenario.readsAhead)
    EXPECT_GE(aheadWindows, direct.size() > 300 ? 3u : 1u);
  else
    EXPECT_EQ(aheadWindows, 0u);
  // The data is what the scenario meant: employees with and without
  // payments.
  bool withPayments = false, withoutPayments = false;
  for (const std::string& line : direct) {
    (line.find("|0.000000|0.000000|0.000000|0.000000|0.000000|0.000000|") == 5 ? withoutPayments
                                                                               : withPayments) =
        true;
  }
  EXPECT_TRUE(withPayments);
  EXPECT_TRUE(withoutPayments);
}

constexpr char kActive[] = "SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EMP.IND_P_LIQ <> '0'";

INSTANTIATE_TEST_SUITE_P(
    Selections, PaymentsAheadTest,
    ::testing::Values(
        Scenario{"Everyone", kActive, "", true},
        Scenario{"Backwards", "SELECT * FROM EMP ORDER BY EMPLEADO DESC", "", true},
        Scenario{"Few", "SELECT * FROM EMP WHERE EMPLEADO IN ('E0004', 'E0351', 'E0600', 'E0699')",
                 "", true},
        // The run's connection reads a PAGOS of its own.
        Scenario{"TemporaryPayments", kActive,
                 "CREATE TEMP VIEW PAGOS AS SELECT EMPLEADO, CONCEPTO, FECHA, VALOR * 2 AS VALOR "
                 "FROM main.PAGOS",
                 false},
        // The run's own write adds a payment for an employee further on.
        Scenario{"TriggerWritesPayments", kActive,
                 "CREATE TRIGGER PAGO_POR_VARIABLE AFTER INSERT ON EMV BEGIN INSERT INTO PAGOS "
                 "(EMPLEADO, CONCEPTO, FECHA, VALOR) VALUES (NEW.EMPLEADO, 'C1', '2026-03-01', "
                 "1000); END",
                 false},
        Scenario{"TemporaryWorkerVariables", kActive,
                 "CREATE TEMP VIEW VARTRAB AS SELECT EMPLEADO, NUMERO, VALOR + 1 AS VALOR "
                 "FROM main.VARTRAB",
                 false},
        Scenario{"TriggerWritesWorkerVariables", kActive,
                 "CREATE TRIGGER VARIABLE_POR_VARIABLE AFTER INSERT ON EMV BEGIN INSERT INTO "
                 "VARTRAB (EMPLEADO, NUMERO, VALOR) VALUES (NEW.EMPLEADO, 3, 7); END",
                 false}),
    [](const ::testing::TestParamInfo<Scenario>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kvpl3::testing
