// The exempt fraction and the exempt income with its cap in tax units.
#include "calc/exempt_income.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/core/values.h"
#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

using testing::MemoryHost;

// Tax unit values of two successive years. As whole numbers, their products with 240 and with a
// number of months are exact in a double, which lets the tests compare with EXPECT_EQ.
constexpr double kUvt2011 = 25132;
constexpr double kUvt2012 = 26049;

int32_t day(int32_t y, int32_t m, int32_t d) { return dayNumberOf(y, m, d); }

struct ExemptIncomeTest : ::testing::Test {
  MemoryHost host;
  // Built from host, so it has to be declared after it: members are initialised in the order of
  // their declaration. Settings that a test adds later are still seen, since they are read when
  // the calculation asks for them.
  Procedure p = host.makeProcedure();

  void SetUp() override {
    host.SYF.ANO = "2012";
    // Printed in the expected traces. The table tests build their own Procedure and do not set it.
    p.S.set.RteBaseMes = "M";
  }
};

// Starts each case from leftover values to show which fields VerPorcExc writes. Without a cut date
// it clears wPrcExn11 and leaves wPrcExn12 and RetExcAnt alone. With one, RetExcAnt / 100 goes to
// RetExcAnt and wPrcExn11, and the current fraction to wPrcExn12.
TEST_F(ExemptIncomeTest, ExemptFraction) {
  struct Case {
    const char* name;
    double exnSem;
    int32_t cutDate;
    const char* retExcAnt;  // nullptr: not configured
    double expectedExnSem;
    double wPrcExn;
    double wPrcExn11;
    double wPrcExn12;
    double retExcAntFraction;
  };
  // The previous employee left wPrcExn11 0.5, wPrcExn12 0.7 and RetExcAnt 0.9.
  // clang-format off
  const std::vector<Case> cases = {
      {"no percentage takes 25", 0, 0, nullptr, 25, 0.25, 0, 0.7, 0.9},
      {"a negative percentage takes 25", -5, 0, nullptr, 25, 0.25, 0, 0.7, 0.9},
      {"30 gives 30 %", 30, 0, nullptr, 30, 0.3, 0, 0.7, 0.9},
      {"cut date: the earlier fraction in decimal arithmetic", 25, day(2012, 3, 31), "0.7", 25,
       0.25, 0.007, 0.25, 0.007},
      {"cut date without the earlier fraction", 30, day(2012, 3, 31), nullptr, 30, 0.3, 0, 0.3,
       0},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new host for each case, because VerPorcExc writes the default of 25 back into PRF.Exn_Sem
    // and a shared host would carry it into the next case.
    MemoryHost h;
    // The key is left out altogether for nullptr, so that the case tests a missing setting and not
    // an empty one.
    if (c.retExcAnt) h.settings["RetExcAnt"] = c.retExcAnt;
    h.PRF.Exn_Sem = c.exnSem;
    Procedure q = h.makeProcedure();
    q.S.set.RetFechaCorte = c.cutDate;
    q.W.wPrcExn11 = 0.5;
    q.W.wPrcExn12 = 0.7;
    q.S.set.RetExcAnt = 0.9;
    VerPorcExc(q);
    SCOPED_TRACE(std::string(c.name) + ": Exn_Sem " + std::to_string(c.exnSem));
    EXPECT_EQ(h.PRF.Exn_Sem, c.expectedExnSem);
    // Exact comparison on purpose: 0.7 / 100 has to give the double nearest to 0.007, which binary
    // division may miss by the last digit.
    EXPECT_EQ(q.W.wPrcExn, c.wPrcExn);
    EXPECT_EQ(q.W.wPrcExn11, c.wPrcExn11);
    EXPECT_EQ(q.W.wPrcExn12, c.wPrcExn12);
    EXPECT_EQ(q.S.set.RetExcAnt, c.retExcAntFraction);
  }
}

// A longer value is cut after the fifteenth character, here from S back to O, and a shorter one is
// filled with blanks to the same width.
TEST_F(ExemptIncomeTest, ExemptTypeIsReadAsFifteenCharacters) {
  host.settings["Prf:TipExe"] = "ABCDEFGHIJKLMNOPQRS";
  VerPorcExc(p);
  EXPECT_EQ(p.S.set.Prf_TipExe, "ABCDEFGHIJKLMNO");
  // Settings hold for one call: another value is another call.
  host.settings["Prf:TipExe"] = "X";
  Procedure next = host.makeProcedure();
  VerPorcExc(next);
  EXPECT_EQ(next.S.set.Prf_TipExe, "X              ");
}

// The exempt income is base × fraction, limited to the cap for the period. By default the cap is
// 240 × tax unit × months, for example 240 × 1 × 6 = 1440. A configured RetTopeExn gives value ×
// 100 × months, for example 3 × 100 × 6 = 1800.
TEST_F(ExemptIncomeTest, ExemptIncomeAndItsCap) {
  struct Case {
    const char* name;
    double base;
    double exnSem;
    const char* retTopeExn;  // nullptr: not configured
    double uvt;
    double denom4;
    int32_t periodStart;
    int32_t cutDate;  // PrfFechaCorteE, 0: none
    // False leaves the unit of the year before SYF.ANO out of the tax parameters; the split at the
    // cut date is then dropped and both month counts are expected to be 0.
    bool previousUvtKnown;
    double salExcento;
    double cap;
    // Months up to the cut date, valued at the previous year's unit. denomExc2 holds the rest of
    // the period at the current unit, so in the split cases the two add up to denom4: 3 + 9 = 12,
    // and also 18 - 6 = 12.
    double denomExc1;
    double denomExc2;
  };
  const int32_t jan2012 = day(2012, 1, 1);
  // clang-format off
  const std::vector<Case> cases = {
      {"25 % of 100 against 240 tax units", 100, 0, nullptr, 1, 1, jan2012, 0, true, 25, 240, 0,
       0},
      {"240 tax units a month cap the share", 100000, 0, nullptr, 1, 6, jan2012, 0, true, 1440,
       1440, 0, 0},
      {"a configured cap of 3 is 300 a month", 100000, 0, "3", 1000, 6, jan2012, 0, true, 1800,
       1800, 0, 0},
      {"the configured cap is multiplied by 100 exactly", 1000, 0, "0.07", 1, 1, jan2012, 0,
       true, 7, 7, 0, 0},
      {"30 % below the cap", 1000, 30, nullptr, 1000, 1, jan2012, 0, true, 300, 240000, 0, 0},
      {"a negative base is not capped", -400, 0, "0.01", 1, 1, jan2012, 0, true, -100, 1, 0, 0},
      {"a base of 0 gives 0", 0, 0, nullptr, 1, 1, jan2012, 0, true, 0, 240, 0, 0},
      {"cut date inside the period: two tax units, configured cap unused", 1e9, 25, "3",
       kUvt2012, 12, jan2012, day(2012, 3, 30), true,
       kUvt2011 * 240 * 3 + kUvt2012 * 240 * 9, kUvt2011 * 240 * 3 + kUvt2012 * 240 * 9, 3, 9},
      {"cut date before the period: all months at the current unit", 1e9, 25, nullptr,
       kUvt2012, 6, day(2012, 7, 1), day(2011, 12, 31), true, kUvt2012 * 240 * 6,
       kUvt2012 * 240 * 6, 0, 6},
      {"cut date after the period: later months go negative", 1e9, 25, nullptr, kUvt2012, 12,
       jan2012, day(2013, 6, 30), true, kUvt2011 * 240 * 18 + kUvt2012 * 240 * -6,
       kUvt2011 * 240 * 18 + kUvt2012 * 240 * -6, 18, -6},
      {"previous year's unit missing: the whole period at the current one", 1e9, 25, nullptr,
       kUvt2012, 12, jan2012, day(2012, 3, 30), false, kUvt2012 * 240 * 12,
       kUvt2012 * 240 * 12, 0, 0},
      {"previous year's unit missing: the configured cap applies", 1e9, 25, "30000", kUvt2012,
       12, jan2012, day(2012, 3, 30), false, 3000000 * 12, 3000000 * 12, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    MemoryHost h;
    h.SYF.ANO = "2012";
    // The key is the year before SYF.ANO, here 2012 - 1 = 2011.
    if (c.previousUvtKnown) h.taxParameters[{"UVT", 2011}] = kUvt2011;
    if (c.retTopeExn) h.settings["RetTopeExn"] = c.retTopeExn;
    h.PRF.Exn_Sem = c.exnSem;
    Procedure q = h.makeProcedure();
    q.S.RetVlrUVT = c.uvt;
    q.W.Denom_4 = c.denom4;
    q.W.F_I = c.periodStart;
    q.S.set.PrfFechaCorteE = c.cutDate;
    // VerPorcExc comes first because it sets wPrcExn, the fraction that CalculaSalExc multiplies
    // the base by. The base has to be in place before the second call as well.
    VerPorcExc(q);
    q.S.LOC.BASE_EXN.set(c.base);
    CalculaSalExc(q);
    SCOPED_TRACE(std::string(c.name) + ": base " + std::to_string(c.base));
    EXPECT_EQ(q.W.SalExcento, c.salExcento);
    // After the call RetTopeExn holds the cap for the whole period, not the configured figure: a
    // setting of "3" ends as 1800 for six months.
    EXPECT_EQ(q.S.set.RetTopeExn, c.cap);
    EXPECT_EQ(q.W.DenomExc1, c.denomExc1);
    EXPECT_EQ(q.W.DenomExc2, c.denomExc2);
  }
}

// The trace switch stays off, so the one expected line shows that this message does not depend on
// it, and that VerPorcExc adds nothing to the log here.
TEST_F(ExemptIncomeTest, MissingPreviousUnitIsLoggedWithTheTraceOff) {
  p.S.RetVlrUVT = kUvt2012;
  p.W.Denom_4 = 12;
  p.W.F_I = day(2012, 1, 1);
  p.S.set.PrfFechaCorteE = day(2012, 3, 30);
  VerPorcExc(p);
  p.S.LOC.BASE_EXN.set(1000.0);
  CalculaSalExc(p);
  const std::vector<std::string> expected = {
      "Tabla ESSO RetVlrUVT1 No encontrado , para el AÑO SYF:ANO - 1  2011"};
  EXPECT_EQ(host.log, expected);
  EXPECT_EQ(p.S.RetVlrUVT1, 0);
}

// Pins each trace line and its number format. 25 % of 100,000 is 25,000; the cap starts as 240 a
// month and becomes 240 × 6 = 1440 for the period, which is the result.
TEST_F(ExemptIncomeTest, CompleteTraceWithoutCutDate) {
  host.settings["Prf:TipExe"] = "EXE";
  p.S.traceSwitch = 1;
  p.S.RetVlrUVT = 1;
  // The table tests set Denom_4 alone and still get their caps; with both at 6, this trace cannot
  // show which of the two is the multiplier.
  p.W.Denom_2 = 6;
  p.W.Denom_4 = 6;
  VerPorcExc(p);
  p.S.LOC.BASE_EXN.set(100000.0);
  CalculaSalExc(p);
  const std::vector<std::string> expected = {
      "",
      " VerPorcExc Prf:Exn_Sem 25 Prf:TipExe EXE",
      " CalculaSalExc Exento 25000 Base         100,000 % exento 0.25",
      " VerTope RetTopeExn 0 Base         100,000 SalExcento$ 25000 PrfTopeExn1 0 PrfTopeExn2 0",
      " RetTopeExn 240 RetVlrUVT 1 RteBaseMes M Denom_2$ 6 Denom_4$ 6",
      " CONVERTIDO ANUAL PrfTopeExn 1440",
      " Fin CalculaSalExc Exento Total 1440 Base Exento         100,000 tipo Tope : "
      "RetTpTopeExn  % exento 0.25",
  };
  EXPECT_EQ(host.log, expected);
}

// The cap is built from two parts: 25,132 × 240 × 3 = 18,095,040 and 26,049 × 240 × 9 =
// 56,265,840, together 74,360,880. That is below 25 % of 1,000,000,000, so it becomes the exempt
// income. The earlier fraction of 0.3 is traced, but the amount is worked out with 0.25.
TEST_F(ExemptIncomeTest, CompleteTraceWithCutDate) {
  host.settings["RetExcAnt"] = "30";
  host.settings["Prf:TipExe"] = "EXE";
  host.taxParameters[{"UVT", 2011}] = kUvt2011;
  host.PRF.Exn_Sem = 25;
  p.S.traceSwitch = 1;
  p.S.RetVlrUVT = kUvt2012;
  // Two separate dates: RetFechaCorte makes VerPorcExc keep an earlier and a later fraction, while
  // PrfFechaCorteE divides the months of the cap in CalculaSalExc.
  p.S.set.RetFechaCorte = day(2012, 6, 30);
  p.S.set.PrfFechaCorteE = day(2012, 3, 30);
  p.S.LOC.F_FIN = day(2012, 12, 31);
  p.W.F_I = day(2012, 1, 1);
  p.W.Denom_2 = 12;
  p.W.Denom_4 = 12;
  VerPorcExc(p);
  p.S.LOC.BASE_EXN.set(1e9);
  CalculaSalExc(p);
  const std::vector<std::string> expected = {
      "",
      " VerPorcExc Prf:Exn_Sem 25 Prf:TipExe EXE",
      " VerPorcExc PrfRetExcAnt 0.3 wPrcExn$ 0.25 wPrcExn11$ 0.3 wPrcExn12$ 0.25",
      " CalculaSalExc Exento 250000000 Base   1,000,000,000 % exento 0.25",
      " VerTope RetTopeExn 0 Base   1,000,000,000 SalExcento$ 250000000 PrfTopeExn1 0 "
      "PrfTopeExn2 0",
      " VerTope RetVlrUVT1 25132 SYF:ANO - 1 2011",
      " FECHA_CORTE PrfFechaCorteE 30.03.2012 F_I$ 01.01.2012 LOC:F_FIN 31.12.2012 Denom_4$ 12",
      " MesesExc1$ 3 DIAS$ 90 PrfFechaCorteE 30.03.2012 F_I$ 01.01.2012 Denom_4$ 12 "
      "DenomExc1$ 3 DenomExc2$ 9",
      " PrfTopeExn1 6031680 RetVlrUVT1 25132 PrfTopeExn2 6251760 RetVlrUVT 26049 DenomExc1$ 3 "
      "DenomExc2$ 9",
      " PrfTopeExn1 18095040 PrfTopeExn2 56265840 RetVlrUVT 26049 DenomExc1$ 3 DenomExc2$ 9 "
      "PrfTopeExn 74360880",
      " RetTopeExn 74360880 RetVlrUVT 26049 RteBaseMes M Denom_2$ 12 Denom_4$ 12",
      " Fin CalculaSalExc Exento Total 74360880 Base Exento   1,000,000,000 tipo Tope : "
      "RetTpTopeExn  % exento 0.25",
  };
  EXPECT_EQ(host.log, expected);
}

TEST_F(ExemptIncomeTest, CompleteTraceWhenThePreviousUnitIsMissing) {
  p.S.traceSwitch = 1;
  p.S.RetVlrUVT = kUvt2012;
  p.S.set.PrfFechaCorteE = day(2012, 3, 30);
  p.W.F_I = day(2012, 1, 1);
  p.W.Denom_2 = 12;
  p.W.Denom_4 = 12;
  // Set by hand because VerPorcExc is not called here; for the same reason the expected trace
  // lacks the empty line and the VerPorcExc line that open the others.
  p.W.wPrcExn = 0.25;
  // 25 % of -10 is -2.5, which lies below the cap of 26,049 × 240 × 12 = 75,021,120 and stays as
  // it is. The trace therefore ends with a RetTopeExn line, where the traces of capped results end
  // with "Fin CalculaSalExc".
  p.S.LOC.BASE_EXN.set(-10.0);
  CalculaSalExc(p);
  const std::vector<std::string> expected = {
      " CalculaSalExc Exento -2.5 Base             -10 % exento 0.25",
      " VerTope RetTopeExn 0 Base             -10 SalExcento$ -2.5 PrfTopeExn1 0 PrfTopeExn2 0",
      " VerTope RetVlrUVT1 0 SYF:ANO - 1 2011",
      "Tabla ESSO RetVlrUVT1 No encontrado , para el AÑO SYF:ANO - 1  2011",
      " RetTopeExn 6251760 RetVlrUVT 26049 RteBaseMes M Denom_2$ 12 Denom_4$ 12",
      " CONVERTIDO ANUAL PrfTopeExn 75021120",
      " RetTopeExn 75021120 RetVlrUVT 26049 RteBaseMes M Denom_2$ 12 Denom_4$ 12",
  };
  EXPECT_EQ(host.log, expected);
  EXPECT_EQ(p.W.SalExcento, -2.5);
}

// The cap of the 25 % exempt income under current law: 790 tax units a year
// (art. 206 num. 10 E.T. as modified by art. 2 of Ley 2277 de 2022), a
// twelfth of them for each month of the period, at the run's tax unit
// value. UVT 2026 = 52,374, UVT 2025 = 49,799.
TEST_F(ExemptIncomeTest, CurrentLawCapInAnnualTaxUnits) {
  constexpr double kUvt2025 = 49799;
  constexpr double kUvt2026 = 52374;
  struct Case {
    const char* name;
    double base;            // LOC:BASE_EXN, a period total
    const char* annualUvt;  // RetTopExnUVT, nullptr: not configured
    const char* retTopeExn;
    double denom4;
    int32_t cutDate;  // PrfFechaCorteE, 0: none
    double salExcento;
    double cap;
    // The default lets the rows leave this field out; only the last row sets it to false. It has
    // to stay the last member for that to work.
    bool previousUvtKnown = true;
  };
  const int32_t jan2026 = day(2026, 1, 1);
  // clang-format off
  const std::vector<Case> cases = {
      // 25 % of 20,000,000 = 5,000,000. The 790-unit cap of 12 months is
      // 52,374 × 790 = 41,375,460, the 240-unit cap 52,374 × 240 × 12 =
      // 150,837,120: neither binds and the result is the one of the old rule.
      {"below both caps: as without the setting", 20000000, "790", nullptr, 12, 0, 5000000,
       41375460},
      {"below both caps, old rule", 20000000, nullptr, nullptr, 12, 0, 5000000, 150837120},
      // 25 % of 200,000,000 = 50,000,000 is above 41,375,460: the 790-unit
      // cap binds where the 240 units a month would not.
      {"the 790-unit cap binds", 200000000, "790", nullptr, 12, 0, 41375460, 41375460},
      {"the same income under the old rule", 200000000, nullptr, nullptr, 12, 0, 50000000,
       150837120},
      // Six months: 52,374 × 790 / 12 = 3,447,955 a month, × 6 = 20,687,730.
      {"a six-month period takes half the annual units", 100000000, "790", nullptr, 6, 0,
       20687730, 20687730},
      // A cap configured in pesos (30,000 × 100 = 3,000,000 a month) gives
      // way to the one in tax units.
      {"the annual units replace a configured amount", 200000000, "790", "30000", 12, 0,
       41375460, 41375460},
      // Cut date 30.03.2026: 90 days from 01.01.2026 are 3 months at the
      // UVT of 2025 and 9 at the UVT of 2026:
      // 49,799 × 790 / 12 × 3 = 9,835,302.5 and 3,447,955 × 9 = 31,031,595,
      // together 40,866,897.5, below 25 % of 200,000,000.
      {"cut date: each part at its own year's unit", 200000000, "790", nullptr, 12,
       day(2026, 3, 30), 40866897.5, 40866897.5},
      // The same cut date under the old rule: 49,799 × 240 × 3 +
      // 52,374 × 240 × 9 = 35,855,280 + 113,127,840 = 148,983,120.
      {"cut date, old rule", 200000000, nullptr, nullptr, 12, day(2026, 3, 30), 50000000,
       148983120},
      // Without the UVT of 2025 the whole period falls back to the current
      // unit: 3,447,955 × 12 = 41,375,460.
      {"cut date without the previous unit", 200000000, "790", nullptr, 12, day(2026, 3, 30),
       41375460, 41375460, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The settings and the year are filled in before the calculation, and each case has its own
    // host so that a cap configured for one row cannot reach the next.
    MemoryHost h;
    h.SYF.ANO = "2026";
    if (c.previousUvtKnown) h.taxParameters[{"UVT", 2025}] = kUvt2025;
    if (c.annualUvt) h.settings["RetTopExnUVT"] = c.annualUvt;
    if (c.retTopeExn) h.settings["RetTopeExn"] = c.retTopeExn;
    h.PRF.Exn_Sem = 25;
    Procedure q = h.makeProcedure();
    q.S.RetVlrUVT = kUvt2026;
    q.W.Denom_4 = c.denom4;
    q.W.F_I = jan2026;
    q.S.set.PrfFechaCorteE = c.cutDate;
    VerPorcExc(q);
    q.S.LOC.BASE_EXN.set(c.base);
    CalculaSalExc(q);
    SCOPED_TRACE(std::string(c.name) + ": base " + std::to_string(c.base));
    // 790 / 12 = 65.8333... has no exact double, so these comparisons allow a few units in the
    // last place, unlike the exact ones for the 240-unit cap.
    EXPECT_DOUBLE_EQ(q.W.SalExcento, c.salExcento);
    EXPECT_DOUBLE_EQ(q.S.set.RetTopeExn, c.cap);
  }
}

// The annual units are first brought down to a month: 790 / 12 = 65.8333333333333, times 52,374
// gives 3,447,955. The usual step then multiplies by the 12 months to 41,375,460, which is below
// 25 % of 200,000,000 and so becomes the result.
TEST_F(ExemptIncomeTest, CurrentLawCapIsTraced) {
  host.settings["RetTopExnUVT"] = "790";
  p.S.traceSwitch = 1;
  p.S.RetVlrUVT = 52374;
  p.W.Denom_2 = 12;
  p.W.Denom_4 = 12;
  // Prf:TipExe is not configured in this test, so its trace line ends right after the label.
  VerPorcExc(p);
  p.S.LOC.BASE_EXN.set(200000000.0);
  CalculaSalExc(p);
  const std::vector<std::string> expected = {
      "",
      " VerPorcExc Prf:Exn_Sem 25 Prf:TipExe",
      " CalculaSalExc Exento 50000000 Base     200,000,000 % exento 0.25",
      " VerTope RetTopeExn 0 Base     200,000,000 SalExcento$ 50000000 PrfTopeExn1 0 "
      "PrfTopeExn2 0",
      " VerTope RetTopExnUVT 790 UVT mes 65.8333333333333 RetVlrUVT 52374 Denom_4$ 12",
      " RetTopeExn 3447955 RetVlrUVT 52374 RteBaseMes M Denom_2$ 12 Denom_4$ 12",
      " CONVERTIDO ANUAL PrfTopeExn 41375460",
      " Fin CalculaSalExc Exento Total 41375460 Base Exento     200,000,000 tipo Tope : "
      "RetTpTopeExn  % exento 0.25",
  };
  EXPECT_EQ(host.log, expected);
}

}  // namespace
}  // namespace kvpl3
