// The store-neutral helpers: exact summation and CSV import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/store/demo_payroll.h"
#include "platform/store/exact_sum.h"
#include "platform/store/schema.h"
#include "platform/store/store.h"
#include "tests/sqlite/sqlite_fixture.h"

namespace kvpl3::testing {
namespace {

TEST(ExactSum, IsTheCorrectlyRoundedSumInAnyOrder) {
  struct Case {
    std::vector<double> values;
    double expected;
  };
  const Case cases[] = {
      {{}, 0.0},
      {{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 1.0},
      {{1e100, 1.0, -1e100}, 1.0},
      {{1e16, 1.0, -1e16, 0.5}, 1.5},
      {{1.0, 1e-16, 1e-16}, 1.0000000000000002},  // the halfway case rounds up
      {{1.0, 1e-16}, 1.0},
      {{1234567.89, 2345678.91, -3580246.8}, 2.3283064365386963e-10},  // a running sum gives 0
      {{-0.0}, -0.0},
  };
  for (const Case& c : cases) {
    std::vector<double> values = c.values;
    std::sort(values.begin(), values.end());
    do {
      store::ExactSum sum;
      for (double v : values) sum.add(v);
      EXPECT_EQ(sum.value(), c.expected) << "values in order starting " << (values.empty() ? 0 : values[0]);
    } while (std::next_permutation(values.begin(), values.end()));
  }
}

TEST(ExactSum, InfinityIsKept) {
  store::ExactSum sum;
  sum.add(1);
  sum.add(INFINITY);
  EXPECT_EQ(sum.value(), INFINITY);
}

using CsvTest = SqliteFixture;

TEST_F(CsvTest, RowsAreConvertedToTheirColumnsAndInserted) {
  store::TableRows rows = store::rowsFromCsv(
      "pagos",
      "\xEF\xBB\xBF" "empleado,CONCEPTO,FECHA,VALOR\r\n"
      "E001,SB01,2026-01-31,1500000.50\r\n"
      "\"E,002\",\"S\"\"B\",,\n"
      "\n");
  EXPECT_EQ(rows.table, "PAGOS");
  EXPECT_EQ(rows.columns, (std::vector<std::string>{"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"}));
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[1][0], store::Value{std::string("E,002")});
  EXPECT_EQ(rows.rows[1][1], store::Value{std::string("S\"B")});
  EXPECT_EQ(rows.rows[1][2], store::Value{});
  store->insertRows(rows);
  EXPECT_EQ(scalar("SELECT group_concat(EMPLEADO || ':' || CONCEPTO || ':' || ifnull(FECHA, '-') || ':' || "
                   "ifnull(VALOR, '-'), ' ') FROM (SELECT * FROM PAGOS ORDER BY EMPLEADO)"),
            "E,002:S\"B:-:- E001:SB01:2026-01-31:1500000.5");
}

TEST_F(CsvTest, BadInputIsRefusedWithItsPlaceAndNothingIsInserted) {
  struct Case {
    const char* table;
    const char* csv;
    const char* messagePart;
  };
  const Case cases[] = {
      {"SUELDOS", "A\n1\n", "La tabla SUELDOS no existe"},
      {"PAGOS", "EMPLEADO,SALARIO\n", "la columna \"SALARIO\" no existe"},
      {"PAGOS", "EMPLEADO,FECHA\nE1,2026-02-30\n", "línea 2, columna FECHA"},
      {"PAGOS", "EMPLEADO,VALOR\nE1,1e5\n", "\"1e5\" no es un número"},
      {"VARTRAB", "EMPLEADO,NUMERO\nE1,1.5\n", "no es un número entero"},
      {"PAGOS", "EMPLEADO,VALOR\nE1,5\nE2\n", "línea 3: se esperaban 2 campos y hay 1"},
      {"PAGOS", "EMPLEADO\n\"E1\n", "comillas sin cerrar"},
      {"PAGOS", "", "falta la fila de encabezado"},
  };
  for (const Case& c : cases) {
    try {
      store->insertRows(store::rowsFromCsv(c.table, c.csv));
      ADD_FAILURE() << c.csv << ": accepted";
    } catch (const store::InputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos)
          << c.csv << ": " << error.what();
    }
  }
  // A database refusal rolls the whole import back.
  EXPECT_THROW(store->insertRows(store::rowsFromCsv("TNM", "TNMLLAVE\nQ1\nM1\nQ1 \n")),
               store::StoreError);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS") + scalar("SELECT COUNT(*) FROM TNM"), "00");
}

TEST(DemoPayroll, IsTheSameOnEveryCall) {
  std::vector<store::TableRows> first = store::demoPayroll(), second = store::demoPayroll();
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t t = 0; t < first.size(); ++t) {
    EXPECT_EQ(first[t].table, second[t].table);
    EXPECT_EQ(first[t].rows, second[t].rows) << first[t].table;
  }
}

TEST(SchemaScript, EveryTokenNeedsASpelling) {
  EXPECT_THROW(store::expandSchema({{"CODE", "TEXT"}}), std::logic_error);
}

TEST(SchemaScript, PlaceholdersCanBeNumbered) {
  EXPECT_EQ(store::numberedPlaceholders("SELECT ? FROM T WHERE A = '?' AND B = ?"),
            "SELECT $1 FROM T WHERE A = '?' AND B = $2");
  EXPECT_EQ(store::insertStatement("emp", {"empleado", "Nombres"}, true),
            "INSERT INTO EMP (EMPLEADO, NOMBRES) VALUES ($1, $2)");
  EXPECT_THROW(store::insertStatement("EMP", {"SALARIO"}), store::InputError);
  EXPECT_THROW(store::insertStatement("sqlite_schema", {"name"}), store::InputError);
}

}  // namespace
}  // namespace kvpl3::testing
