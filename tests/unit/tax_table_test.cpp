// The monthly base in tax units, the tax-table lookup and the percentage.
#include "calc/tax_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

using testing::MemoryHost;
using testing::TaxRow;

// A progressive table in tax units, as the withholding table reads.
std::vector<TaxRow> progressiveTable() {
  // Each row holds the class, the two bounds of the base, the percentage, the units taken off the
  // base and the units added to the tax. A base of 274.69 falls in the third row: (274.69 - 150) *
  // 28% + 10 = 44.9132. The open upper bound of the last row takes every higher base.
  return {{"01", -1e9, 95, 0, 0, 0},
          {"01", 95, 150, 19, 95, 0},
          {"01", 150, 360, 28, 150, 10},
          {"01", 360, std::nullopt, 33, 360, 69}};
}

// The host is declared before the procedure because members are built in that order and the
// procedure is made from the host. Tests fill the tax table after that, so a call finds the rows
// the host holds at that moment.
struct TaxTableTest : ::testing::Test {
  MemoryHost host;
  Procedure p = host.makeProcedure();

  void SetUp() override { host.PRF.Clase_TImp = "01"; }

  // Works on the same procedure at each call, so whatever one call leaves in the work fields is
  // still there for the next. The tests without a matching row depend on this.
  void run(double baseGrav, double denom1, double uvt) {
    p.S.RPT.BASE_GRAV.set(baseGrav);
    p.W.Denom_1 = denom1;
    p.S.RetVlrUVT = uvt;
    Ubica_RFT(p);
  }
};

// The first case by hand: 600 / 12 / 0.25 = 200 units, tax (200 - 150) * 19% + 10 = 19.5,
// percentage 19.5 / 200 * 100 = 9.75. In the second, 95.1234 is cut to 95.12 before the tax is
// worked out, so the tax is 0.12 * 19%.
TEST_F(TaxTableTest, PercentageOfTheMonthlyBaseInTaxUnits) {
  struct Case {
    const char* name;
    double baseGrav;
    double denom1;
    double uvt;
    std::vector<TaxRow> table;
    double baseUvt;
    double tax;
    double rate;
    const char* shownRate;
    const char* shownBase;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"one row: 600 over 12 months at 0.25", 600, 12, 0.25,
       {{"01", 100, 300, 19, 150, 10}}, 200.00, 19.5, 9.75, "   9.75", "        200.00"},
      {"base rounded to the cent before the lookup", 951234, 1, 10000,
       progressiveTable(), 95.12, (95.12 - 95) * 0.19, (95.12 - 95) * 0.19 / 95.12 * 100,
       "   0.02", "         95.12"},
      {"a decimal half rounds away from zero", 100500, 1, 100000,
       {{"01", 0, 2, 10, 0, 0}}, 1.01, 1.01 * 0.1, 1.01 * 0.1 / 1.01 * 100, "  10.00",
       "          1.01"},
      {"274.69 tax units in the progressive table", 187026635, 13, 52374,
       progressiveTable(), 274.69, (274.69 - 150) * 0.28 + 10,
       ((274.69 - 150) * 0.28 + 10) / 274.69 * 100, "  16.35", "        274.69"},
      {"no months: no base and no percentage", 600, 0, 0.25, progressiveTable(), 0, 0, 0,
       "   0.00", "              "},
      {"no tax unit: no base and no percentage", 600, 12, 0, progressiveTable(), 0, 0, 0,
       "   0.00", "              "},
      {"a row for a base of 0 gives no percentage", 0, 12, 0.25,
       {{"01", -1, 1, 10, 0, 5}}, 0, 5, 0, "   0.00", "              "},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new host and procedure for each case, since the tax of an earlier call survives a call
    // that finds no row and could hide a wrong result.
    MemoryHost h;
    h.PRF.Clase_TImp = "01";
    h.taxTable = c.table;
    Procedure q = h.makeProcedure();
    q.S.RPT.BASE_GRAV.set(c.baseGrav);
    q.W.Denom_1 = c.denom1;
    q.S.RetVlrUVT = c.uvt;
    Ubica_RFT(q);
    SCOPED_TRACE(std::string(c.name) + ": base " + std::to_string(c.baseGrav) + " / " +
                 std::to_string(c.denom1) + " / " + std::to_string(c.uvt));
    // These doubles are compared exactly, which is why the table spells the expected tax and rate
    // as expressions instead of rounded constants.
    EXPECT_EQ(q.W.BaseTabla, c.baseUvt);
    EXPECT_EQ(q.W.Impuesto, c.tax);
    EXPECT_EQ(q.S.Tarifa, c.rate);
    // The number in Tarifa keeps its full precision; just the report field is rounded to two
    // decimals, as 0.02397 shown as 0.02.
    EXPECT_EQ(q.S.RPT.RFTE_ACT.text(), c.shownRate);
    EXPECT_EQ(q.S.RPT.BASE.text(), c.shownBase);
  }
}

// The report shows 7.456 rounded as 7.46, while the employee record must keep its unrounded value
// after the lookup.
TEST_F(TaxTableTest, PreviousPercentageIsTheStoredOne) {
  host.EMP.PORC_RFTE = 7.456;
  host.taxTable = progressiveTable();
  run(600, 12, 0.25);
  EXPECT_EQ(p.S.RPT.RFTE_ANT.text(), "   7.46");
  EXPECT_EQ(host.EMP.PORC_RFTE, 7.456);
}

TEST_F(TaxTableTest, NoRowKeepsTheLastTaxAndTheLastRow) {
  host.taxTable = {{"01", 100, 300, 19, 150, 10}};
  run(600, 12, 0.25);
  // An assertion that stops the test: unless the first call really left 19.5, finding 19.5 after
  // the second would prove nothing.
  ASSERT_EQ(p.W.Impuesto, 19.5);

  // The next employee's base lies above the table.
  run(6000, 12, 0.25);
  EXPECT_EQ(p.W.w_TImp, 0);
  EXPECT_EQ(p.W.BaseTabla, 2000);
  // 6000 / 12 / 0.25 = 2000 is above the row's limit of 300. The tax keeps its old 19.5, whereas
  // the percentage and the three row values return to 0.
  EXPECT_EQ(p.W.Impuesto, 19.5);
  EXPECT_EQ(p.S.Tarifa, 0);
  EXPECT_EQ(p.S.TasaMarginal, 0);
  EXPECT_EQ(p.S.DescuentoUVT, 0);
  EXPECT_EQ(p.S.AdicionUVT, 0);
  EXPECT_EQ(p.S.RPT.RFTE_ACT.text(), "   0.00");
  EXPECT_EQ(p.S.RPT.BASE.text(), "      2,000.00");
  EXPECT_EQ(host.TIM.TASA, 19);
}

TEST_F(TaxTableTest, NoRowBeforeAnyRowLeavesTaxAtZero) {
  run(600, 12, 0.25);
  EXPECT_EQ(p.W.Impuesto, 0);
  EXPECT_EQ(p.S.RPT.RFTE_ACT.text(), "   0.00");
  EXPECT_EQ(p.S.RPT.BASE.text(), "        200.00");
}

// The second line shows the rate as the fraction 0.19 and the third as the table's own 19. The 50
// in the first line is 600 / 12, before the division by the tax unit.
TEST_F(TaxTableTest, CompleteTraceOfAFoundRow) {
  host.taxTable = {{"01", 100, 300, 19, 150, 10}};
  p.S.traceSwitch = 1;
  run(600, 12, 0.25);
  const std::vector<std::string> expected = {
      " Base de Tabla 200 wBaseconvertir$  50 w_TImp#  1 PRF:Clase_TImp 01 VlrUVT 0.25",
      " Base de Tabla 200 Tasa Marginal  0.19 Descuento UVT  150 Adicion UVT 10 Impuesto$ "
      "19.5 Tarifa 9.75 VlrUVT 0.25",
      " Ubica_RFT % Retencion     9.75 tasa marginal Variable 1 Tabla 19 el descuento de UVT "
      "Variable 2 Tabla 150 las UVT a adicionar Variable 3 Tabla 10 Impuesto$ 19.5 RPT:Base "
      "        200.00",
  };
  EXPECT_EQ(host.log, expected);
}

// The first call runs with the trace off, so the log holds the second call alone. The line with
// the calculation is absent, and the last line mixes a percentage of 0.00 with the tax and row
// values of the earlier call.
TEST_F(TaxTableTest, CompleteTraceWithoutARowShowsTheLastRow) {
  host.taxTable = {{"01", 100, 300, 19, 150, 10}};
  run(600, 12, 0.25);
  p.S.traceSwitch = 1;
  run(6000, 12, 0.25);
  const std::vector<std::string> expected = {
      " Base de Tabla 2000 wBaseconvertir$  500 w_TImp#  0 PRF:Clase_TImp 01 VlrUVT 0.25",
      " Ubica_RFT % Retencion     0.00 tasa marginal Variable 1 Tabla 19 el descuento de UVT "
      "Variable 2 Tabla 150 las UVT a adicionar Variable 3 Tabla 10 Impuesto$ 19.5 RPT:Base "
      "      2,000.00",
  };
  EXPECT_EQ(host.log, expected);
}

TEST_F(TaxTableTest, NothingIsLoggedWithTheTraceOff) {
  host.taxTable = progressiveTable();
  run(600, 12, 0.25);
  EXPECT_TRUE(host.log.empty());
}

}  // namespace
}  // namespace kvpl3
