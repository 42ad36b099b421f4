// The global cap of exempt income and deductions of current law: art. 336
// num. 3 E.T. as modified by art. 7 of Ley 2277 de 2022 (40 % of the income
// net of non-taxed income and never more than 1,340 UVT a year), applied to
// the withholding base in monthly proportion (art. 388 E.T.; DUR 1625 de
// 2016 art. 1.2.4.1.6 as modified by Decreto 2231 de 2023).
//
// UVT 2026 = 52,374 and UVT 2025 = 49,799. Every period below is 12 months
// (Denom_4 = 12), so the absolute cap is 1,340 × 52,374 = 70,181,160, or
// with a cut date after 3 months 49,799 × 1,340 / 12 × 3 +
// 52,374 × 1,340 / 12 × 9 = 16,682,665 + 52,635,870 = 69,318,535.
#include "calc/global_cap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/core/procedure.h"
#include "run/core/values.h"
#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

using testing::MemoryHost;
using testing::Payment;

constexpr double kUvt2025 = 49799;
constexpr double kUvt2026 = 52374;

int32_t day(int32_t y, int32_t m, int32_t d) { return dayNumberOf(y, m, d); }

const std::string kEmployee = fitText("E001", 20);

// What the earlier steps left for one employee, and what the cap leaves.
struct Case {
  const char* name;
  const char* share;       // RetTopGlbPor, nullptr: not configured
  const char* annualUvt;   // RetTopGlbUVT, nullptr: not configured
  double income;           // LOC:BASEVLR
  double pensionTotal;     // paid in the pension and AFC group
  double voluntary;        // of which voluntary pension and AFC; 0: no group
  double wDedObl;          // the pension and AFC total after its own caps
  double mandatoryHealth;  // RPT:BASESAL
  double housing, prepaidHealth, dependants, exempt;
  bool cutDate;  // the exempt income's cut date after 3 months
  // Expected.
  double cap;
  double exemptAfter, voluntaryAfter, wDedOblAfter, dependantsAfter, prepaidAfter, housingAfter;
};

const std::vector<Case>& cases() {
  // clang-format off
  static const std::vector<Case> table = {
      // Income 60,000,000 less the non-taxed mandatory pension and health
      // (2,400,000 each) is 55,200,000; 40 % of it is 22,080,000, below the
      // absolute cap. The 25 % exempt income of 13,800,000 is the only item
      // and fits: nothing changes, the result is the old rule's.
      {"neither cap binds", "40", "1340", 60000000, 2400000, 0, 2400000, 2400000, 0, 0, 0,
       13800000, false, 22080000, 13800000, 0, 2400000, 0, 0, 0},
      // The same income with housing 12,000,000, prepaid health 2,400,000
      // and dependants 6,000,000 (10 % of the income): the exempt base is
      // 34,800,000 and its 25 % 8,700,000. Items 29,100,000 exceed the 40 %
      // share of 22,080,000 by 7,020,000, taken from the exempt income:
      // 8,700,000 − 7,020,000 = 1,680,000.
      {"the 40 % share binds", "40", "1340", 60000000, 2400000, 0, 2400000, 2400000, 12000000,
       2400000, 6000000, 8700000, false, 22080000, 1680000, 0, 2400000, 6000000, 2400000,
       12000000},
      // Income 400,000,000. Pension and AFC 46,000,000, of which 30,000,000
      // voluntary (exempt income, arts. 126-1 and 126-4 E.T.) and
      // 16,000,000 mandatory; mandatory health 16,000,000. Net income
      // 368,000,000, 40 % = 147,200,000: the absolute cap of 70,181,160 is
      // smaller. Items: exempt income at its 790-unit cap 41,375,460 +
      // voluntary 30,000,000 + dependants at 32 UVT × 12 = 20,111,616 +
      // prepaid health 2,400,000 + housing 12,000,000 = 105,887,076. The
      // excess 35,705,916 leaves 41,375,460 − 35,705,916 = 5,669,544.
      {"the 1,340-unit absolute cap binds", "40", "1340", 400000000, 46000000, 30000000,
       46000000, 16000000, 12000000, 2400000, 20111616, 41375460, false, 70181160, 5669544,
       30000000, 46000000, 20111616, 2400000, 12000000},
      // The same employee with the exempt income's cut date after 3 months:
      // the cap is 69,318,535, the excess 36,568,541, and the exempt income
      // 41,375,460 − 36,568,541 = 4,806,919.
      {"across a cut date with two tax unit values", "40", "1340", 400000000, 46000000,
       30000000, 46000000, 16000000, 12000000, 2400000, 20111616, 41375460, true, 69318535,
       4806919, 30000000, 46000000, 20111616, 2400000, 12000000},
      // Income 30,000,000, mandatory pension and health 1,200,000 each: net
      // 27,600,000, 40 % = 11,040,000. Housing 12,000,000, prepaid health
      // 2,400,000, dependants 3,000,000, exempt 25 % of 10,200,000 =
      // 2,550,000: items 19,950,000, excess 8,910,000. The exempt income
      // gives 2,550,000, then dependants 3,000,000, prepaid health
      // 2,400,000, and housing the last 960,000: 11,040,000 is left.
      {"the excess reaches the deductions", "40", "1340", 30000000, 1200000, 0, 1200000,
       1200000, 12000000, 2400000, 3000000, 2550000, false, 11040000, 0, 0, 1200000, 0, 0,
       11040000},
      // Pension and AFC 34,000,000 (4,000,000 mandatory, 30,000,000
      // voluntary) capped at 30 % of 100,000,000 = 30,000,000 by its own
      // cap: the cut falls on the voluntary part, 26,000,000 count. Net
      // income 100,000,000 − 4,000,000 − 4,000,000 = 92,000,000, 40 % =
      // 36,800,000. Housing 12,000,000, exempt 25 % of (100,000,000 −
      // 30,000,000 − 12,000,000 − 4,000,000) = 13,500,000: items
      // 51,500,000, excess 14,700,000: the exempt income gives 13,500,000,
      // the voluntary part 1,200,000 (24,800,000 left), and the pension
      // total shown falls to 28,800,000.
      {"the excess reaches the voluntary contributions", "40", "1340", 100000000, 34000000,
       30000000, 30000000, 4000000, 12000000, 0, 0, 13500000, false, 36800000, 0, 24800000,
       28800000, 0, 0, 12000000},
      // Only the share configured: the absolute cap does not apply, and the
      // 147,200,000 of the third case leave its items whole.
      {"only the share configured", "40", nullptr, 400000000, 46000000, 30000000, 46000000,
       16000000, 12000000, 2400000, 20111616, 41375460, false, 147200000, 41375460, 30000000,
       46000000, 20111616, 2400000, 12000000},
      // Only the absolute cap configured: the items of 19,950,000 of the
      // fifth case are far below 70,181,160.
      {"only the absolute cap configured", nullptr, "1340", 30000000, 1200000, 0, 1200000,
       1200000, 12000000, 2400000, 3000000, 2550000, false, 70181160, 2550000, 0, 1200000,
       3000000, 2400000, 12000000},
  };
  // clang-format on
  return table;
}

struct CapRun {
  MemoryHost host;
  Procedure p = host.makeProcedure();

  explicit CapRun(const Case& c) {
    host.SYF.ANO = "2026";
    host.EMP.EMPLEADO = kEmployee;
    if (c.share) host.settings["RetTopGlbPor"] = c.share;
    if (c.annualUvt) host.settings["RetTopGlbUVT"] = c.annualUvt;
    const int32_t june = day(2026, 6, 15);
    host.payments.push_back({kEmployee, "PENS", june, c.pensionTotal - c.voluntary});
    if (c.voluntary > 0) {
      host.settings["RetSemVol"] = "VOLU";
      // The voluntary concepts belong to both groups.
      host.payments.push_back({kEmployee, "PENS", june, c.voluntary});
      host.payments.push_back({kEmployee, "VOLU", june, c.voluntary});
    }
    p.S.set.RetSemPen = "PENS";
    p.S.LOC.F_FIN = day(2026, 12, 31);
    p.W.F_I = day(2026, 1, 1);
    p.W.Denom_4 = 12;
    p.S.RetVlrUVT = kUvt2026;
    if (c.cutDate) {
      p.S.set.PrfFechaCorteE = day(2026, 3, 30);
      p.S.RetVlrUVT1 = kUvt2025;
      p.W.DenomExc1 = 3;
      p.W.DenomExc2 = 9;
    }
    p.S.LOC.BASEVLR = c.income;
    p.W.wDedObl = c.wDedObl;
    p.S.RPT.BASESAL.set(c.mandatoryHealth);
    p.W.DedViv = c.housing;
    p.W.DedSld = c.prepaidHealth;
    p.W.Dependiente = c.dependants;
    p.W.SalExcento = c.exempt;
    // As the sequence shows the deductions before the exempt income.
    p.S.RPT.VAR_VIV.set(c.housing);
    p.S.RPT.VAR_SAL.set(c.prepaidHealth);
    p.S.RPT.VAR_DEP.set(c.dependants);
  }
};

TEST(TopeGlobalExentas, CapsExemptIncomeAndDeductions) {
  for (const Case& c : cases()) {
    CapRun run(c);
    TopeGlobalExentas(run.p);
    const WorkingRecord& W = run.p.W;
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(W.MxmGlb, c.cap);
    EXPECT_DOUBLE_EQ(W.SalExcento, c.exemptAfter);
    EXPECT_DOUBLE_EQ(W.wAporVolExn, c.voluntaryAfter);
    EXPECT_DOUBLE_EQ(W.wDedObl, c.wDedOblAfter);
    EXPECT_DOUBLE_EQ(W.Dependiente, c.dependantsAfter);
    EXPECT_DOUBLE_EQ(W.DedSld, c.prepaidAfter);
    EXPECT_DOUBLE_EQ(W.DedViv, c.housingAfter);
    // The report fields of the deductions show the capped amounts.
    EXPECT_EQ(run.p.S.RPT.VAR_VIV.value(), c.housingAfter);
    EXPECT_EQ(run.p.S.RPT.VAR_SAL.value(), c.prepaidAfter);
    EXPECT_EQ(run.p.S.RPT.VAR_DEP.value(), c.dependantsAfter);
    // The items never exceed the cap afterwards.
    EXPECT_LE(W.SalExcento + W.wAporVolExn + W.Dependiente + W.DedSld + W.DedViv, c.cap + 1e-6);
  }
}

TEST(TopeGlobalExentas, OffWithoutItsSettings) {
  Case c = cases()[4];
  c.share = nullptr;
  c.annualUvt = nullptr;
  CapRun run(c);
  run.p.S.traceSwitch = 1;
  TopeGlobalExentas(run.p);
  const WorkingRecord& W = run.p.W;
  EXPECT_EQ(W.SalExcento, c.exempt);
  EXPECT_EQ(W.Dependiente, c.dependants);
  EXPECT_EQ(W.DedSld, c.prepaidHealth);
  EXPECT_EQ(W.DedViv, c.housing);
  EXPECT_EQ(W.wDedObl, c.wDedObl);
  EXPECT_TRUE(run.host.log.empty());
  EXPECT_TRUE(run.host.salproCalls.empty());
}

TEST(TopeGlobalExentas, CompleteTrace) {
  CapRun run(cases()[5]);
  run.p.S.traceSwitch = 1;
  TopeGlobalExentas(run.p);
  const std::vector<std::string> expected = {
      "",
      " TopeGlobalExentas RetTopGlbPor 40 RetTopGlbUVT 1340 RetVlrUVT 52374 RetVlrUVT1 0 "
      "Denom_4$ 12",
      " AporVoluntarios wAporVol$ 30000000 de Agrupacion VOLU entre el 01.01.2026 y el "
      "31.12.2026 Total Pens y AFC 34000000 wDedObl$ 30000000 Exento wAporVolExn$ 26000000",
      " Tope Global wIngNetoGlb$ 92000000 Devengados 100000000 Obligatorias 4000000 Salud "
      "obligatoria   4,000,000.00 MxmGlbPor$ 36800000 MxmGlbUVT$ 70181160 MxmGlb$ 36800000",
      " Tope Global wTotGlb$ 51500000 Exento 13500000 Voluntarios 26000000 Dependiente 0 Salud 0 "
      "Vivienda 12000000",
      " Despues de Tope Global wExcGlb$ 14700000 SalExcento$ 0 wAporVolExn$ 24800000 wDedObl$ "
      "28800000 Dependiente 0 Salud 0 Vivienda 12000000",
  };
  EXPECT_EQ(run.host.log, expected);
}

}  // namespace
}  // namespace kvpl3
