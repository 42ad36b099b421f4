/*
 * Loads the demo payroll into a store and checks that its data hang together, so that other uses
 * of the demo can rely on known figures. Each test starts from the fixture's freshly loaded data
 * and is run by parameter, with onEngine choosing the SQL or the expected text where SQLite and
 * PostgreSQL differ. The first tests look at the stored rows, through the store's own check and
 * through plain queries. The last two start a run and call the store's functions, comparing what
 * they return, or leave in the shared TIM record, with fixed bands or with a sum made in SQL.
 */
#include <gtest/gtest.h>

#include "platform/store/demo_payroll.h"
#include "run/core/values.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

class DemoTest : public StoreTest {
 protected:
  void SetUp() override {
    // The base set-up goes first because loadDemo works through the inherited store.
    StoreTest::SetUp();
    store->loadDemo();
  }
};
KVPL3_STORE_SUITE(DemoTest);

TEST_P(DemoTest, PassesTheDatabaseCheckForItsYear) {
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // entries that check returned.
  EXPECT_EQ(store->check("2026"), std::vector<std::string>{});
}

// Dates are ISO text, so comparing them as strings follows the calendar. The hire-date case leaves
// out 2025-12-01 itself and includes 2026-11-30. Changing the demo rows means revisiting the
// counts here.
TEST_P(DemoTest, SanityOfTheData) {
  struct Case {
    const char* what;
    // Has to yield a single value, since scalar hands back one text; cases with several figures
    // join them with || first.
    std::string sql;
    // Compared as text, so number formatting matters: the 20 leave days read "20.0" on SQLite and
    // "20" on PostgreSQL. "7 1" means seven bands, one of them with no upper limit in HASTA.
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
      {"employees", "SELECT COUNT(*) FROM EMP", "36"},
      {"selectable employees", "SELECT COUNT(*) FROM EMP WHERE ESTADO = ' ' AND IND_P_LIQ <> '0'", "34"},
      {"procedure 1 and 2", "SELECT min(PROCEDIMTO) || ',' || max(PROCEDIMTO) || ',' || COUNT(DISTINCT PROCEDIMTO) FROM EMP", "1,2,2"},
      {"hired inside the period",
       "SELECT COUNT(*) FROM EMP WHERE F_ANTIGUEDAD > '2025-12-01' AND F_ANTIGUEDAD <= '2026-11-30'", "4"},
      {"integral salary employees",
       "SELECT COUNT(*) FROM EMP E JOIN VSY V ON E.REL_LABORAL = V.REL_SALIN", "1"},
      {"payments outside Dec 2025 - Nov 2026",
       "SELECT COUNT(*) FROM PAGOS WHERE FECHA < '2025-12-01' OR FECHA > '2026-11-30' OR FECHA IS NULL", "0"},
      {"payments of concepts in no group",
       "SELECT COUNT(*) FROM PAGOS WHERE CONCEPTO NOT IN (SELECT CONCEPTO FROM AGRUPACION)", "0"},
      {"payments of unknown employees",
       "SELECT COUNT(*) FROM PAGOS WHERE EMPLEADO NOT IN (SELECT EMPLEADO FROM EMP)", "0"},
      {"payments before the hire date",
       "SELECT COUNT(*) FROM PAGOS P JOIN EMP E USING (EMPLEADO) WHERE P.FECHA < E.F_ANTIGUEDAD", "0"},
      {"months with salary of E0007 (on the payroll all year)",
       "SELECT COUNT(DISTINCT substr(FECHA, 1, 7)) FROM PAGOS WHERE EMPLEADO = 'E0007' AND CONCEPTO = 'SB01'", "12"},
      {"pension is 4% of the salary of E0001 in March 2026 (no overtime)",
       onEngine("SELECT (SELECT SUM(VALOR) FROM PAGOS WHERE EMPLEADO = 'E0001' AND CONCEPTO = 'AP01' AND FECHA LIKE '2026-03%') = "
                "round(0.04 * (SELECT SUM(VALOR) FROM PAGOS WHERE EMPLEADO = 'E0001' AND CONCEPTO IN ('SB01', 'HE01', 'CM01') AND FECHA LIKE '2026-03%'))",
                "SELECT ((SELECT SUM(VALOR) FROM PAGOS WHERE EMPLEADO = 'E0001' AND CONCEPTO = 'AP01' AND FECHA LIKE '2026-03%') = "
                "round(0.04::float8 * (SELECT SUM(VALOR) FROM PAGOS WHERE EMPLEADO = 'E0001' AND CONCEPTO IN ('SB01', 'HE01', 'CM01') AND FECHA LIKE '2026-03%')))::int"),
       "1"},
      {"service bonus in June and December",
       "SELECT min(substr(FECHA, 6, 2)) || ',' || max(substr(FECHA, 6, 2)) || ',' || COUNT(DISTINCT substr(FECHA, 6, 2)) FROM PAGOS WHERE CONCEPTO = 'PR01'", "06,12,2"},
      {"unpaid leave days counted by the absence review",
       "SELECT SUM(DIAS) FROM AUSENCIAS WHERE TIPO = 'LNR'", onEngine("20.0", "20")},
      {"worker variables declared", "SELECT min(NUMERO) || ',' || max(NUMERO) || ',' || COUNT(DISTINCT NUMERO) FROM VARTRAB", "1,3,3"},
      {"UVT by year", "SELECT (SELECT VALOR FROM PARAM_TRIB WHERE ANO = 2024) || ' ' || (SELECT VALOR FROM PARAM_TRIB WHERE ANO = 2025) || ' ' || (SELECT VALOR FROM PARAM_TRIB WHERE ANO = 2026)",
       onEngine("47065.0 49799.0 52374.0", "47065 49799 52374")},
      {"minimum wage 2026", "SELECT SAL_MIN_LEGA FROM VSY", onEngine("1423500.0", "1423500")},
      {"tax table bands of class 01", onEngine("SELECT COUNT(*) || ' ' || SUM(HASTA IS NULL) FROM TABLA_IMP WHERE CLASE = '01'",
                                                        "SELECT COUNT(*) || ' ' || SUM((HASTA IS NULL)::int) FROM TABLA_IMP WHERE CLASE = '01'"), "7 1"},
      {"policy class", "SELECT CLASE_TIMP FROM PRF", "01"},
      {"dependants variable", "SELECT VALOR FROM POLITICA WHERE CONCEPTO = 'RF01' AND CLAVE = 'PRF:Vrb_Dep'", "3"},
      // A cap given there would be a total for the whole period; the defaults
      // cap each month of it.
      {"dependants and prepaid health caps left to their monthly defaults",
       "SELECT COUNT(*) FROM POLITICA WHERE CLAVE IN ('TopDepend', 'TopSalud')", "0"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(scalar(c.sql), c.expected) << c.what;
}

// A 300 UVT base pays 28% of the UVT above 150, plus 10 UVT.
TEST_P(DemoTest, TaxTableGivesTheLegalBands) {
  beginRun();
  // The band found is left in TIM, so the return value is asserted before its fields are read. For
  // 300 UVT they give (300 - 150) * 28 / 100 + 10 = 52 UVT.
  ASSERT_EQ(store->functions().O_TABIMP("01", 300), 1);
  EXPECT_EQ(TIM.TASA, 28);
  EXPECT_EQ(TIM.RESTA_UVT, 150);
  EXPECT_EQ(TIM.SUMA_UVT, 10);
  // A second lookup must replace the first band in TIM: the rate moves from 28 to 39.
  ASSERT_EQ(store->functions().O_TABIMP("01", 3000), 1);
  EXPECT_EQ(TIM.TASA, 39);
  EXPECT_EQ(TIM.SUMA_UVT, 770);
}

TEST_P(DemoTest, IncomeOfAnEmployeeThroughTheAccumulation) {
  beginRun();
  double income =
      store->functions().O_SALPRO("NOM01", "Q1", "E0007", "INGR", dayNumberFromIso("2025-12-01"),
                                  dayNumberFromIso("2026-11-30"), 0);
  // The SQL sum has no date filter, yet must equal the accumulation over the period, because the
  // demo has no payments outside those dates. The ".0" added for SQLite fits only a whole amount.
  EXPECT_EQ(scalar("SELECT SUM(P.VALOR) FROM PAGOS P JOIN AGRUPACION A ON A.CONCEPTO = P.CONCEPTO "
                   "WHERE A.GRUPO = 'INGR' AND P.EMPLEADO = 'E0007'"),
            plainDecimal(income) + onEngine(".0", ""));
  // Guards against both sides agreeing on too little: twelve minimum wages are 17,082,000, and
  // E0007 has salary in twelve months.
  EXPECT_GT(income, 12 * 1423500.0);
}

}  // namespace
}  // namespace kvpl3::testing
